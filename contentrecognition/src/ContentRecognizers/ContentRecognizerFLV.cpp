/*
 * Ties the FLV type definition to the recognizer shared by parser-based types; all behaviour
 * beyond construction and the factory is inherited.
 */
#include "ContentRecognizers/ContentRecognizerFLV.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerFLV::ContentRecognizerFLV(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrFLV))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerFLV::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerFLV>(view);
}

}  // namespace ContentRecognition
