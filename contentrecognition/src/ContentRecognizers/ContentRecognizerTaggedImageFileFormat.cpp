#include "ContentRecognizers/ContentRecognizerTaggedImageFileFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerTaggedImageFileFormat::ContentRecognizerTaggedImageFileFormat(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrTaggedImageFileFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerTaggedImageFileFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerTaggedImageFileFormat>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerTaggedImageFileFormat::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
