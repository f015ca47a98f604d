/*
 * Ties the parser-driven recognizer base to the ctrZIP row of the definition table; create()
 * returns it as the base type.
 */
#include "ContentRecognizers/ContentRecognizerZIP.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerZIP::ContentRecognizerZIP(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrZIP))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerZIP::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerZIP>(view);
}

}  // namespace ContentRecognition
