/*
 * Passes the Dolby Digital definition and the view to the parser-based recognizer, which does the
 * analysis; create wraps the object in a shared pointer.
 */
#include "ContentRecognizers/ContentRecognizerDolbyDigital.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerDolbyDigital::ContentRecognizerDolbyDigital(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrDolbyDigital))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerDolbyDigital::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerDolbyDigital>(view);
}

}  // namespace ContentRecognition
