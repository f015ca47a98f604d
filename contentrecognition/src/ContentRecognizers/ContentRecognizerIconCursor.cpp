/*
 * Supplies the icon and cursor type definition to the shared parser-based recognizer, which does
 * the analysis; only construction and the factory are defined here.
 */
#include "ContentRecognizers/ContentRecognizerIconCursor.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerIconCursor::ContentRecognizerIconCursor(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrIconCursor))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerIconCursor::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerIconCursor>(view);
}

}  // namespace ContentRecognition
