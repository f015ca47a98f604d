#include "ContentRecognizers/ContentRecognizerBitmap.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerBitmap::ContentRecognizerBitmap(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrBitmap))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerBitmap::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerBitmap>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerBitmap::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
