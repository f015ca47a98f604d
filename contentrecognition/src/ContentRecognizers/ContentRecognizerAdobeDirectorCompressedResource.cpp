#include "ContentRecognizers/ContentRecognizerAdobeDirectorCompressedResource.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAdobeDirectorCompressedResource::ContentRecognizerAdobeDirectorCompressedResource(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAdobeDirectorCompressedResource))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAdobeDirectorCompressedResource::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAdobeDirectorCompressedResource>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAdobeDirectorCompressedResource::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
