#include "ContentRecognizers/ContentRecognizerKodakCommonInfoRAW.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerKodakCommonInfoRAW::ContentRecognizerKodakCommonInfoRAW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrKodakCommonInfoRAW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerKodakCommonInfoRAW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerKodakCommonInfoRAW>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerKodakCommonInfoRAW::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
