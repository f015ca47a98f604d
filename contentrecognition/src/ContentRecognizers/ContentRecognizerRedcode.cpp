/*
 * Couples ContentRecognizerOverParser with the ctrRedcode definition; the definition passed up by
 * the constructor is all that sets this recognizer apart.
 */
#include "ContentRecognizers/ContentRecognizerRedcode.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRedcode::ContentRecognizerRedcode(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrRedcode))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRedcode::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRedcode>(view);
}

}  // namespace ContentRecognition
