/*
 * Binds the OLE stream content type to its parser row; the reported id is the one the parser
 * settles, even after a partial parse.
 */
#include "ContentRecognizers/ContentRecognizerOLEStream.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerOLEStream::ContentRecognizerOLEStream(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrOLEStream))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerOLEStream::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerOLEStream>(view);
}

}  // namespace ContentRecognition
