#include "ContentRecognizers/ContentRecognizerMPEG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMPEG::ContentRecognizerMPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMPEG>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMPEG::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
