#include "ContentRecognizers/ContentRecognizerCabinet.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerCabinet::ContentRecognizerCabinet(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrCabinet))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerCabinet::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerCabinet>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerCabinet::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
