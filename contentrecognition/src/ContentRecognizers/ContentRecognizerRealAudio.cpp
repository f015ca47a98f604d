#include "ContentRecognizers/ContentRecognizerRealAudio.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRealAudio::ContentRecognizerRealAudio(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrRealAudio))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRealAudio::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRealAudio>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerRealAudio::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
