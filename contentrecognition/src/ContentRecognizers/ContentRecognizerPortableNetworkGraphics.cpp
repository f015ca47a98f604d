#include "ContentRecognizers/ContentRecognizerPortableNetworkGraphics.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

#include <cstring>

namespace ContentRecognition
{

namespace Png
{
namespace
{

constexpr uint64_t SignatureSize = 8;
/// Length and type in front of the data, CRC behind it.
constexpr uint64_t ChunkOverhead = 12;
/// The format caps chunk lengths at 2^31 - 1.
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace
}  // namespace Png

ContentRecognizerPortableNetworkGraphics::ContentRecognizerPortableNetworkGraphics(
    Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPortableNetworkGraphics))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPortableNetworkGraphics::create(
    Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPortableNetworkGraphics>(view);
}

// Walks the chunks to IEND. Every chunk moves the walk forward by at least 12 bytes, and a walk
// beyond the type's largest size ends without a result.
ErrorCodes::EResult ContentRecognizerPortableNetworkGraphics::doAnalyze()
{
    using namespace Png;
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t offset = SignatureSize;
    for (;;) {
        const uint8_t* chunk = getDataOrThrow(offset, 8);
        const uint32_t length = Utils::fromBigEndian32(chunk);
        const uint8_t* type = chunk + 4;
        if (std::memcmp(type, "IEND", 4) == 0) {
            addResult(FDefinition->FileTypeIds[0], offset + ChunkOverhead, "");
            return ErrorCodes::resOK;
        }
        for (int i = 0; i < 4; ++i)
            if (!isLetter(type[i]))
                return ErrorCodes::resOK;
        if (length > MaxChunkLength)
            return ErrorCodes::resOK;
        offset += ChunkOverhead + length;
        if (offset > limit)
            return ErrorCodes::resOK;
    }
}

}  // namespace ContentRecognition
