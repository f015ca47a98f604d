/*
 * Binds the Portable Executable content type to its parser row, which rejects partial parses: only
 * a complete one yields a size and the parser's id.
 */
#include "ContentRecognizers/ContentRecognizerPortableExecutable.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPortableExecutable::ContentRecognizerPortableExecutable(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrPortableExecutable))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPortableExecutable::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPortableExecutable>(view);
}

}  // namespace ContentRecognition
