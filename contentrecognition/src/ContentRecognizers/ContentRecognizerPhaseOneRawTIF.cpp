#include "ContentRecognizers/ContentRecognizerPhaseOneRawTIF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPhaseOneRawTIF::ContentRecognizerPhaseOneRawTIF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPhaseOneRawTIF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPhaseOneRawTIF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPhaseOneRawTIF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPhaseOneRawTIF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
