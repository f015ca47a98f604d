#include "ContentRecognizers/ContentRecognizerIconCursor.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerIconCursor::ContentRecognizerIconCursor(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrIconCursor))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerIconCursor::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerIconCursor>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerIconCursor::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
