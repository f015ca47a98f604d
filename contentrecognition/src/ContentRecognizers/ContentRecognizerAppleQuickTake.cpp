#include "ContentRecognizers/ContentRecognizerAppleQuickTake.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAppleQuickTake::ContentRecognizerAppleQuickTake(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAppleQuickTake))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAppleQuickTake::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAppleQuickTake>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAppleQuickTake::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
