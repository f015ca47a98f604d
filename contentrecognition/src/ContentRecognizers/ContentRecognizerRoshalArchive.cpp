/*
 * Selects the ctrRoshalArchive definition for the ContentRecognizerOverParser base; no analysis is
 * overridden here, so a change to that base reaches this type too.
 */
#include "ContentRecognizers/ContentRecognizerRoshalArchive.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRoshalArchive::ContentRecognizerRoshalArchive(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrRoshalArchive))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRoshalArchive::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRoshalArchive>(view);
}

}  // namespace ContentRecognition
