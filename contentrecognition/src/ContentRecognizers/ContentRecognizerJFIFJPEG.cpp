#include "ContentRecognizers/ContentRecognizerJFIFJPEG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerJFIFJPEG::ContentRecognizerJFIFJPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrJFIFJPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerJFIFJPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerJFIFJPEG>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerJFIFJPEG::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
