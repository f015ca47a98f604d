#include "ContentRecognizers/ContentRecognizerGenericJPEG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerGenericJPEG::ContentRecognizerGenericJPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrGenericJPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerGenericJPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerGenericJPEG>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerGenericJPEG::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
