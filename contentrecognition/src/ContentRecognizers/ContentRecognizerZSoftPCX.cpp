#include "ContentRecognizers/ContentRecognizerZSoftPCX.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerZSoftPCX::ContentRecognizerZSoftPCX(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrZSoftPCX))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerZSoftPCX::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerZSoftPCX>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerZSoftPCX::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
