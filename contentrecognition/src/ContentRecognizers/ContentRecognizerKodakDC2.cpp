#include "ContentRecognizers/ContentRecognizerKodakDC2.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerKodakDC2::ContentRecognizerKodakDC2(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrKodakDC2))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerKodakDC2::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerKodakDC2>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerKodakDC2::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
