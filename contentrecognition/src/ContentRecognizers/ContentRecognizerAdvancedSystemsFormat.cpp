/*
 * Joins a view with the Advanced Systems Format definition and leaves the analysis to the
 * parser-based base class, so the definition is what sets this type apart.
 */
#include "ContentRecognizers/ContentRecognizerAdvancedSystemsFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAdvancedSystemsFormat::ContentRecognizerAdvancedSystemsFormat(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrAdvancedSystemsFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAdvancedSystemsFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAdvancedSystemsFormat>(view);
}

}  // namespace ContentRecognition
