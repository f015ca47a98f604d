/*
 * Ties the parser-driven recognizer base to the ctrUnixArchive row of the definition table;
 * create() hands the result out as a shared pointer to ContentRecognizer.
 */
#include "ContentRecognizers/ContentRecognizerUnixArchive.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerUnixArchive::ContentRecognizerUnixArchive(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrUnixArchive))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerUnixArchive::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerUnixArchive>(view);
}

}  // namespace ContentRecognition
