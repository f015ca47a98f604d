/*
 * Binds the Paint Shop Pro content type to its parser row, which requests details, type and size
 * and takes the id from the parser.
 */
#include "ContentRecognizers/ContentRecognizerPaintShopPro.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPaintShopPro::ContentRecognizerPaintShopPro(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrPaintShopPro))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPaintShopPro::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPaintShopPro>(view);
}

}  // namespace ContentRecognition
