/*
 * Connects one archiver's content type definition with the parser-based recognizer; the constant
 * passed in the constructor must match the type this class stands for.
 */
#include "ContentRecognizers/ContentRecognizerArchiverLorcanVey.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerArchiverLorcanVey::ContentRecognizerArchiverLorcanVey(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrArchiverLorcanVey))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerArchiverLorcanVey::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerArchiverLorcanVey>(view);
}

}  // namespace ContentRecognition
