/*
 * Supplies ContentRecognizerOverParser with the ctrShockwaveFlash definition; apart from the
 * constructor that passes it and the factory, everything is inherited from the base.
 */
#include "ContentRecognizers/ContentRecognizerShockwaveFlash.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerShockwaveFlash::ContentRecognizerShockwaveFlash(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrShockwaveFlash))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerShockwaveFlash::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerShockwaveFlash>(view);
}

}  // namespace ContentRecognition
