#include "ContentRecognizers/ContentRecognizerCHM.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerCHM::ContentRecognizerCHM(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrCHM))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerCHM::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerCHM>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerCHM::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
