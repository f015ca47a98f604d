#include "ContentRecognizers/ContentRecognizerCanonCRW.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerCanonCRW::ContentRecognizerCanonCRW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrCanonCRW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerCanonCRW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerCanonCRW>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerCanonCRW::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
