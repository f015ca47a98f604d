#include "ContentRecognizers/ContentRecognizerPanasonicRAW.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPanasonicRAW::ContentRecognizerPanasonicRAW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPanasonicRAW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPanasonicRAW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPanasonicRAW>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPanasonicRAW::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
