/*
 * Ties the parser-driven recognizer base to the ctrWindowsMetaFile row of the definition table,
 * whose address stays valid for the process; create() wraps it in a shared pointer.
 */
#include "ContentRecognizers/ContentRecognizerWindowsMetaFile.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerWindowsMetaFile::ContentRecognizerWindowsMetaFile(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrWindowsMetaFile))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerWindowsMetaFile::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerWindowsMetaFile>(view);
}

}  // namespace ContentRecognition
