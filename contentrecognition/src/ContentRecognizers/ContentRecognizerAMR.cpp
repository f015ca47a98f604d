#include "ContentRecognizers/ContentRecognizerAMR.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAMR::ContentRecognizerAMR(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAMR))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAMR::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAMR>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAMR::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
