#include "ContentRecognizers/ContentRecognizerMinoltaMRW.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMinoltaMRW::ContentRecognizerMinoltaMRW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMinoltaMRW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMinoltaMRW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMinoltaMRW>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMinoltaMRW::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
