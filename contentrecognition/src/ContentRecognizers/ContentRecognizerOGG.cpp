/*
 * Binds the OGG content type to its parser row, where a partial parse still yields a result with
 * the size reached.
 */
#include "ContentRecognizers/ContentRecognizerOGG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerOGG::ContentRecognizerOGG(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrOGG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerOGG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerOGG>(view);
}

}  // namespace ContentRecognition
