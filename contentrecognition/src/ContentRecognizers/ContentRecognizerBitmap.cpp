#include "ContentRecognizers/ContentRecognizerBitmap.h"

#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <cstdlib>

namespace ContentRecognition
{

namespace Bmp
{
namespace
{

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t CoreHeaderSize = 12;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t V4HeaderSize = 108;
constexpr uint32_t V5HeaderSize = 124;
constexpr uint32_t BitFields = 3;

bool coreDepth(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24;
}

}  // namespace
}  // namespace Bmp

ContentRecognizerBitmap::ContentRecognizerBitmap(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrBitmap))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerBitmap::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerBitmap>(view);
}

// The size comes from the pixel data offset and the rows (the declared file size is often 0 or
// wrong); 64-bit arithmetic, so hostile dimensions give a size beyond the type's limit instead of
// a wrapped, plausible one.
ErrorCodes::EResult ContentRecognizerBitmap::doAnalyze()
{
    using namespace Bmp;
    const uint8_t* file = getDataOrThrow(0, FileHeaderSize);
    const uint32_t declaredSize = Utils::fromLittleEndian32(file + 2);
    const uint32_t pixelOffset = Utils::fromLittleEndian32(file + 10);
    // Read now: the next read of the view may move its buffer.
    const FileInf::EFileType fileType = file[1] == 'R' ? FileInf::ftBMPRaw : FileInf::ftBMP;
    if (Utils::fromLittleEndian16(file + 6) != 0 || Utils::fromLittleEndian16(file + 8) != 0)
        return ErrorCodes::resOK;
    if (declaredSize != 0 && pixelOffset >= declaredSize)
        return ErrorCodes::resOK;

    const uint32_t headerSize = Utils::fromLittleEndian32(getDataOrThrow(FileHeaderSize, 4));
    int64_t width = 0;
    int64_t height = 0;
    uint16_t bits = 0;
    uint64_t profileEnd = 0;
    if (headerSize == InfoHeaderSize || headerSize == V4HeaderSize || headerSize == V5HeaderSize) {
        // V4 and V5 headers keep the 40-byte header's fields in place and add colour data.
        const uint8_t* info = getDataOrThrow(FileHeaderSize, headerSize);
        width = static_cast<int32_t>(Utils::fromLittleEndian32(info + 4));
        height = static_cast<int32_t>(Utils::fromLittleEndian32(info + 8));
        const uint16_t planes = Utils::fromLittleEndian16(info + 12);
        bits = Utils::fromLittleEndian16(info + 14);
        const uint32_t compression = Utils::fromLittleEndian32(info + 16);
        if (planes != 1 || !(coreDepth(bits) || bits == 32))
            return ErrorCodes::resOK;
        // Bit fields are uncompressed pixels with channel masks; only 16 and 32 bits use them.
        if (!(compression == 0 || (compression == BitFields && (bits == 16 || bits == 32))))
            return ErrorCodes::resOK;
        if (headerSize == V5HeaderSize) {
            // An embedded colour profile may be stored behind the pixels; its offset counts from
            // the start of the info header.
            const uint32_t profileOffset = Utils::fromLittleEndian32(info + 112);
            const uint32_t profileSize = Utils::fromLittleEndian32(info + 116);
            if (profileOffset != 0 && profileSize != 0)
                profileEnd = uint64_t(FileHeaderSize) + profileOffset + profileSize;
        }
    } else if (headerSize == CoreHeaderSize) {
        const uint8_t* core = getDataOrThrow(FileHeaderSize, CoreHeaderSize);
        width = static_cast<int16_t>(Utils::fromLittleEndian16(core + 4));
        height = static_cast<int16_t>(Utils::fromLittleEndian16(core + 6));
        const uint16_t planes = Utils::fromLittleEndian16(core + 8);
        bits = Utils::fromLittleEndian16(core + 10);
        if (planes != 1 || !coreDepth(bits))
            return ErrorCodes::resOK;
    } else {
        return ErrorCodes::resOK;
    }
    if (width <= 0)
        return ErrorCodes::resOK;

    // Rows are padded to whole 32-bit words; a negative height only means top-down rows.
    const uint64_t rowLength = ((uint64_t(bits) * uint64_t(width) + 31) >> 3) & ~uint64_t(3);
    const uint64_t pixels = Utils::saturatingProduct(rowLength, uint64_t(std::llabs(height)));
    uint64_t size = Utils::saturatingAdd(pixelOffset, pixels);
    if (profileEnd > size)
        size = profileEnd;

    addResult(fileType, size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
