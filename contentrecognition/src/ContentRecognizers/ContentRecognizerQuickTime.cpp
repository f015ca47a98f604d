#include "ContentRecognizers/ContentRecognizerQuickTime.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerQuickTime::ContentRecognizerQuickTime(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrQuickTime))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerQuickTime::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerQuickTime>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerQuickTime::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
