/*
 * Binds the Panasonic content type to the TIFF reader's row, which takes ftRW2 or
 * ftLeicaPanasonicRAW and drops other types without a result.
 */
#include "ContentRecognizers/ContentRecognizerPanasonicRAW.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPanasonicRAW::ContentRecognizerPanasonicRAW(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrPanasonicRAW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPanasonicRAW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPanasonicRAW>(view);
}

}  // namespace ContentRecognition
