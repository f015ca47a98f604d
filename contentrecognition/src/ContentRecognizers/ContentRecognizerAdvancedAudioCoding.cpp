/*
 * Selects the Advanced Audio Coding definition for the inherited parser-based analysis; create
 * hands the new object out as a shared base pointer, hiding the concrete type.
 */
#include "ContentRecognizers/ContentRecognizerAdvancedAudioCoding.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAdvancedAudioCoding::ContentRecognizerAdvancedAudioCoding(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrAdvancedAudioCoding))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAdvancedAudioCoding::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAdvancedAudioCoding>(view);
}

}  // namespace ContentRecognition
