/*
 * Computes the size of a Minolta MRW candidate from its header fields alone, without reading the
 * image data.
 */
#include "ContentRecognizers/ContentRecognizerMinoltaMRW.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

ContentRecognizerMinoltaMRW::ContentRecognizerMinoltaMRW(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMinoltaMRW))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMinoltaMRW::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMinoltaMRW>(view);
}

// The header block's length (behind its 8-byte record header), then the packed image data.
ErrorCodes::EResult ContentRecognizerMinoltaMRW::doAnalyze()
{
    // 33 bytes reach just far enough for the last field used, the bit depth at offset 32.
    const uint8_t* header = getDataOrThrow(0, 33);
    const uint64_t dataOffset = Utils::fromBigEndian32(header + 4);
    const uint64_t height = Utils::fromBigEndian16(header + 24);
    const uint64_t width = Utils::fromBigEndian16(header + 26);
    const uint64_t bits = header[32];
    // Adding 7 rounds a partial last byte up: 12 bits at 3000 by 2000 give 9000000 bytes, plus
    // dataOffset and 8.
    addResult(FDefinition->FileTypeIds[0], (bits * width * height + 7) / 8 + dataOffset + 8, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
