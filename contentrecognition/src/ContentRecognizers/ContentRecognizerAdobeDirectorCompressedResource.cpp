#include "ContentRecognizers/ContentRecognizerAdobeDirectorCompressedResource.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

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

// A RIFX-style container written little-endian ("XFIR"): like RIFF, its length counts the
// bytes behind the 8-byte header.
ErrorCodes::EResult ContentRecognizerAdobeDirectorCompressedResource::doAnalyze()
{
    const uint64_t length = Utils::fromLittleEndian32(getDataOrThrow(4, 4));
    addResult(FDefinition->FileTypeIds[0], length + 8, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
