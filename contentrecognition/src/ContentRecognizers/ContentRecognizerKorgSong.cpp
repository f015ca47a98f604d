#include "ContentRecognizers/ContentRecognizerKorgSong.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerKorgSong::ContentRecognizerKorgSong(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrKorgSong))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerKorgSong::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerKorgSong>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerKorgSong::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
