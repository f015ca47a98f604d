/*
 * Takes the size directly from a little-endian 32-bit header field at offset 6, provided that the
 * bytes at 28 and 29 are both 0xFF.
 */
#include "ContentRecognizers/ContentRecognizerKodakDC2.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

ContentRecognizerKodakDC2::ContentRecognizerKodakDC2(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrKodakDC2))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerKodakDC2::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerKodakDC2>(view);
}

ErrorCodes::EResult ContentRecognizerKodakDC2::doAnalyze()
{
    // One read covers both the check and the size field, so neither is used unless all 32 bytes
    // are present.
    const uint8_t* header = getDataOrThrow(0, 32);
    if (header[28] != 0xFF || header[29] != 0xFF)
        return ErrorCodes::resOK;
    addResult(FDefinition->FileTypeIds[0], Utils::fromLittleEndian32(header + 6), "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
