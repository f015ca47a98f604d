/*
 * Ties the AIFF definition to the parser-based recognizer: the constructor passes it on with the
 * view, and the analysis itself is inherited.
 */
#include "ContentRecognizers/ContentRecognizerAIFF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAIFF::ContentRecognizerAIFF(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrAIFF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAIFF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAIFF>(view);
}

}  // namespace ContentRecognition
