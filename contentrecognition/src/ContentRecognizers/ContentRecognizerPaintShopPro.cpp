#include "ContentRecognizers/ContentRecognizerPaintShopPro.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPaintShopPro::ContentRecognizerPaintShopPro(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPaintShopPro))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPaintShopPro::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPaintShopPro>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPaintShopPro::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
