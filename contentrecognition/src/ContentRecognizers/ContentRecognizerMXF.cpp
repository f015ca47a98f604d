/*
 * Hands the MXF type definition to the shared parser-based recognizer, adding only the constructor
 * and factory to what the base class does.
 */
#include "ContentRecognizers/ContentRecognizerMXF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMXF::ContentRecognizerMXF(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrMXF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMXF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMXF>(view);
}

}  // namespace ContentRecognition
