#include "ContentRecognizers/ContentRecognizerMPEG3.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMPEG3::ContentRecognizerMPEG3(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMPEG3))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMPEG3::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMPEG3>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMPEG3::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
