#include "ContentRecognizers/ContentRecognizerRTF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRTF::ContentRecognizerRTF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrRTF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRTF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRTF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerRTF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
