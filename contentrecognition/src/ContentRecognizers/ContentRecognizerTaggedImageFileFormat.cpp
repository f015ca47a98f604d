/*
 * Passes the ctrTaggedImageFileFormat definition to ContentRecognizerOverParser and offers a
 * factory that returns the recognizer as a shared base pointer; the analysis itself is left to the
 * base.
 */
#include "ContentRecognizers/ContentRecognizerTaggedImageFileFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerTaggedImageFileFormat::ContentRecognizerTaggedImageFileFormat(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrTaggedImageFileFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerTaggedImageFileFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerTaggedImageFileFormat>(view);
}

}  // namespace ContentRecognition
