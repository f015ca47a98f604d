#include "ContentRecognizers/ContentRecognizerOLEStream.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerOLEStream::ContentRecognizerOLEStream(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrOLEStream))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerOLEStream::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerOLEStream>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerOLEStream::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
