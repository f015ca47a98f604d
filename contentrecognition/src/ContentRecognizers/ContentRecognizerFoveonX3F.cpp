#include "ContentRecognizers/ContentRecognizerFoveonX3F.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerFoveonX3F::ContentRecognizerFoveonX3F(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrFoveonX3F))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerFoveonX3F::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerFoveonX3F>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerFoveonX3F::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
