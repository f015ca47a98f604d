/*
 * Hands the ctrRealMedia definition to ContentRecognizerOverParser, which this class extends with
 * nothing but a constructor and a factory returning the base type.
 */
#include "ContentRecognizers/ContentRecognizerRealMedia.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRealMedia::ContentRecognizerRealMedia(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrRealMedia))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRealMedia::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRealMedia>(view);
}

}  // namespace ContentRecognition
