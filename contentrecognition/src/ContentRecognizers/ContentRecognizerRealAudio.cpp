/*
 * Ties the ctrRealAudio definition to the shared ContentRecognizerOverParser base; the class adds
 * a constructor and a factory but no analysis of its own.
 */
#include "ContentRecognizers/ContentRecognizerRealAudio.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerRealAudio::ContentRecognizerRealAudio(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrRealAudio))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerRealAudio::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerRealAudio>(view);
}

}  // namespace ContentRecognition
