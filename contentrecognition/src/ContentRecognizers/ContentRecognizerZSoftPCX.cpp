#include "ContentRecognizers/ContentRecognizerZSoftPCX.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

namespace ContentRecognition
{

namespace Pcx
{
namespace
{

constexpr uint32_t HeaderSize = 128;
constexpr uint32_t WindowSize = 128;
/// The 256-colour palette behind the image data: a marker byte and 256 RGB triples.
constexpr uint8_t PaletteMarker = 0x0C;
constexpr uint64_t PaletteSize = 1 + 768;

}  // namespace
}  // namespace Pcx

ContentRecognizerZSoftPCX::ContentRecognizerZSoftPCX(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrZSoftPCX))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerZSoftPCX::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerZSoftPCX>(view);
}

// PCX states no length: the run-length data is decoded (counted, not expanded) until it yields
// the bytes the header announces.
ErrorCodes::EResult ContentRecognizerZSoftPCX::doAnalyze()
{
    using namespace Pcx;
    const uint8_t* header = readHeaderBlock();
    const uint8_t version = header[1];
    const uint8_t bits = header[3];
    const uint8_t planes = header[65];
    if (!(version == 0 || (version >= 2 && version <= 5)) || header[2] != 1)
        return ErrorCodes::resOK;
    if (!(bits == 1 || bits == 2 || bits == 4 || bits == 8))
        return ErrorCodes::resOK;
    if (!(planes == 1 || planes == 3 || planes == 4))
        return ErrorCodes::resOK;
    const uint16_t top = Utils::fromLittleEndian16(header + 6);
    const uint16_t bottom = Utils::fromLittleEndian16(header + 10);
    const uint16_t bytesPerLine = Utils::fromLittleEndian16(header + 66);
    if (bottom < top)
        return ErrorCodes::resOK;
    // At most 65536 x 4 x 65535 bytes: no overflow in 64 bits.
    const uint64_t expected = (uint64_t(bottom) - top + 1) * planes * bytesPerLine;

    // Each step consumes at least one byte, so the walk ends by the type's largest size.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t offset = HeaderSize;
    uint64_t decoded = 0;
    const uint8_t* window = nullptr;
    uint64_t windowStart = 0;
    while (decoded < expected) {
        if (offset > limit)
            return ErrorCodes::resOK;
        if (!window || offset - windowStart >= WindowSize) {
            window = getDataOrThrow(offset, WindowSize);
            windowStart = offset;
        }
        const uint8_t byte = window[offset - windowStart];
        if ((byte & 0xC0) == 0xC0) {
            decoded += byte & 0x3F;
            offset += 2;  // the repeated value is not needed
        } else {
            decoded += 1;
            offset += 1;
        }
    }

    if (planes == 1 && bits == 8 && *getDataOrThrow(offset, 1) == PaletteMarker)
        offset += PaletteSize;
    addResult(FDefinition->FileTypeIds[0], offset, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
