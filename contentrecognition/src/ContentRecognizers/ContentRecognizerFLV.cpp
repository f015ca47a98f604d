#include "ContentRecognizers/ContentRecognizerFLV.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerFLV::ContentRecognizerFLV(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrFLV))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerFLV::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerFLV>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerFLV::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
