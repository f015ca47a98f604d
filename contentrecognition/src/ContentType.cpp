/*
 * Gives the ContentType interface its destructor out of line.
 */
#include "ContentRecognition/ContentType.h"

namespace ContentRecognition
{

ContentType::~ContentType() = default;

}  // namespace ContentRecognition
