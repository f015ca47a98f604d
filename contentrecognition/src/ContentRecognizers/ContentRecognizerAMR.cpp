/*
 * Supplies the AMR definition to the parser-based recognizer it derives from; no analysis step is
 * overridden, so behaviour changes belong there.
 */
#include "ContentRecognizers/ContentRecognizerAMR.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAMR::ContentRecognizerAMR(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrAMR))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAMR::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAMR>(view);
}

}  // namespace ContentRecognition
