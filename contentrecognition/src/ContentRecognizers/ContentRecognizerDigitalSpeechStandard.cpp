#include "ContentRecognizers/ContentRecognizerDigitalSpeechStandard.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerDigitalSpeechStandard::ContentRecognizerDigitalSpeechStandard(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrDigitalSpeechStandard))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerDigitalSpeechStandard::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerDigitalSpeechStandard>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerDigitalSpeechStandard::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
