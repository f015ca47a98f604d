#include "ContentRecognizers/ContentRecognizerTapeArchive.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerTapeArchive::ContentRecognizerTapeArchive(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrTapeArchive))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerTapeArchive::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerTapeArchive>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerTapeArchive::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
