/*
 * Sets up the inherited parser-based analysis for Digital Speech Standard data; the definition
 * chosen in the constructor is the one thing this class adds to it.
 */
#include "ContentRecognizers/ContentRecognizerDigitalSpeechStandard.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerDigitalSpeechStandard::ContentRecognizerDigitalSpeechStandard(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrDigitalSpeechStandard))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerDigitalSpeechStandard::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerDigitalSpeechStandard>(view);
}

}  // namespace ContentRecognition
