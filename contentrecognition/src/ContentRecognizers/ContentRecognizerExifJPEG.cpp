#include "ContentRecognizers/ContentRecognizerExifJPEG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerExifJPEG::ContentRecognizerExifJPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrExifJPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerExifJPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerExifJPEG>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerExifJPEG::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
