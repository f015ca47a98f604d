/*
 * Turns a Windows bitmap held in memory into a 32-bit image buffer. BmpReader::decode first has
 * readLayout check the headers and fill a BmpLayout with size, bit count, channel masks and
 * palette. Only then is the buffer created, and one of two decoders writes into it:
 * decodeRunLength for the two run-length kinds, decodeUncompressed for the rest. Both decoders
 * rely on what readLayout has refused, such as an unlisted bit count or an empty palette, so they
 * must not run without it.
 */
#include "BmpReader.h"

#include "Image/ImageBuffer.h"
#include "Utils/ByteReader.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

namespace Image
{
namespace
{

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

// These values are compared directly with the number read from the header, so they must keep the
// file format's numbering.
enum ECompression : uint32_t
{
    cmpRGB = 0,
    cmpRLE8 = 1,
    cmpRLE4 = 2,
    cmpBitFields = 3,
    cmpAlphaBitFields = 6,
};

// One colour channel of a bit-field pixel: its mask, where it starts and how many bits.
struct Channel
{
    uint32_t FMask = 0;
    int FShift = 0;
    uint32_t FMaximum = 0;

    // The width is the run of ones above the lowest set bit: mask 0x03E0 gives shift 5, five bits
    // and maximum 31. A zero mask leaves the maximum at 0.
    explicit Channel(uint32_t mask = 0) : FMask(mask)
    {
        if (mask == 0)
            return;
        FShift = std::countr_zero(mask);
        const int bits = std::countr_one(mask >> FShift);
        // Shifting a 32-bit one by 32 is undefined, so a full mask gets its maximum directly.
        FMaximum = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    }

    uint8_t extract(uint32_t pixel) const
    {
        // An absent channel reads as 0; this also keeps the division below from dividing by zero.
        if (FMask == 0)
            return 0;
        // Scales to 0..255 with rounding: for a maximum of 31, 31 becomes 255 and 16 becomes (4080
        // + 15) / 31 = 132. The 64-bit type is needed because a wide channel times 255 would
        // overflow 32 bits.
        const uint64_t value = (pixel & FMask) >> FShift;
        return static_cast<uint8_t>((value * 255 + FMaximum / 2) / FMaximum);
    }
};

struct BmpLayout
{
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    bool FTopDown = false;
    uint32_t FBitCount = 0;
    uint32_t FCompression = cmpRGB;
    uint32_t FPixelOffset = 0;
    std::array<Channel, 3> FChannels;  // red, green, blue
    std::vector<std::array<uint8_t, 3>> FPalette;  // blue, green, red
};

void putColor(uint8_t* pixel, const std::array<uint8_t, 3>& color)
{
    pixel[0] = color[0];
    pixel[1] = color[1];
    pixel[2] = color[2];
    pixel[3] = 0;
}

// Reads both headers, the masks and the palette; false for anything it does not
// understand or that lies outside the data.
bool readLayout(Utils::ByteReader& reader, BmpLayout& layout)
{
    if (reader.u8At(0) != 'B' || reader.u8At(1) != 'M')
        return false;
    layout.FPixelOffset = reader.u32LEAt(10);
    // The failure check after this read also covers the reads above it, so a file too short for
    // these fields is refused here.
    const uint32_t headerSize = reader.u32LEAt(kFileHeaderSize);
    if (reader.failed())
        return false;
    uint32_t paletteEntrySize = 4;
    uint32_t colorsUsed = 0;
    int64_t height = 0;
    if (headerSize == kCoreHeaderSize) {
        // Offsets count from the start of the file: 18 is the 14-byte file header plus the 4-byte
        // header size. This short form has unsigned sides, so it is never top-down, and its
        // compression stays cmpRGB.
        layout.FWidth = reader.u16LEAt(18);
        height = reader.u16LEAt(20);
        layout.FBitCount = reader.u16LEAt(24);
        paletteEntrySize = 3;
    } else if (headerSize >= kInfoHeaderSize && headerSize <= 124) {
        const auto width = static_cast<int32_t>(reader.u32LEAt(18));
        height = static_cast<int32_t>(reader.u32LEAt(22));
        if (width <= 0)
            return false;
        layout.FWidth = static_cast<uint32_t>(width);
        layout.FBitCount = reader.u16LEAt(28);
        layout.FCompression = reader.u32LEAt(30);
        colorsUsed = reader.u32LEAt(46);
    } else {
        return false;
    }
    layout.FTopDown = height < 0;
    // The height is held in 64 bits so that negating the smallest 32-bit value cannot overflow.
    const int64_t rows = height < 0 ? -height : height;
    if (rows == 0 || rows > ImageBuffer::kMaxSide || layout.FWidth == 0)
        return false;
    layout.FHeight = static_cast<uint32_t>(rows);

    uint64_t position = kFileHeaderSize + uint64_t(headerSize);
    const bool bitFields = layout.FCompression == cmpBitFields || layout.FCompression == cmpAlphaBitFields;
    if (bitFields) {
        if (layout.FBitCount != 16 && layout.FBitCount != 32)
            return false;
        // An info header of 40 bytes is followed by the masks; longer ones hold them.
        const uint64_t masksAt = headerSize == kInfoHeaderSize ? position : kFileHeaderSize + 40;
        for (int i = 0; i < 3; ++i)
            layout.FChannels[i] = Channel(reader.u32LEAt(masksAt + 4 * i));
        if (headerSize == kInfoHeaderSize)
            position += layout.FCompression == cmpAlphaBitFields ? 16 : 12;
    } else if (layout.FBitCount == 16) {
        // Without masks in the file, 16-bit pixels are read as five bits per channel with the top
        // bit ignored.
        layout.FChannels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    } else if (layout.FBitCount == 32) {
        layout.FChannels = {Channel(0x00FF0000), Channel(0x0000FF00), Channel(0x000000FF)};
    }

    switch (layout.FCompression) {
    case cmpRGB:
        if (layout.FBitCount != 1 && layout.FBitCount != 4 && layout.FBitCount != 8 &&
            layout.FBitCount != 16 && layout.FBitCount != 24 && layout.FBitCount != 32)
            return false;
        break;
    case cmpRLE8:
        // Run-length pictures must be bottom-up, because decodeRunLength fills rows from 0 upwards
        // without looking at FTopDown.
        if (layout.FBitCount != 8 || layout.FTopDown)
            return false;
        break;
    case cmpRLE4:
        if (layout.FBitCount != 4 || layout.FTopDown)
            return false;
        break;
    case cmpBitFields:
    case cmpAlphaBitFields:
        break;
    default:
        return false;
    }

    if (layout.FBitCount <= 8) {
        const uint32_t maximum = 1u << layout.FBitCount;
        // Zero means a full palette, and a larger claim is cut to what the bit count can index,
        // for example 16 entries at 4 bits.
        const uint32_t count = colorsUsed == 0 || colorsUsed > maximum ? maximum : colorsUsed;
        // A palette cut short by the pixel data keeps the entries that are there.
        layout.FPalette.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = position + uint64_t(i) * paletteEntrySize;
            // Testing before reading keeps a short palette from marking the reader as failed. With
            // 4-byte entries from 54 and pixels at 854, 200 entries are kept. A pixel offset that
            // lies before the palette sets no limit.
            if (at + 3 > reader.size() || (layout.FPixelOffset >= position && at + 3 > layout.FPixelOffset))
                break;
            layout.FPalette.push_back({reader.u8At(at), reader.u8At(at + 1), reader.u8At(at + 2)});
        }
        // Both paletteColor and the run-length background use entry 0, so at least one entry must
        // exist.
        if (layout.FPalette.empty())
            return false;
    }
    return !reader.failed();
}

// The colour of palette index i; indexes past the palette take its first entry.
const std::array<uint8_t, 3>& paletteColor(const BmpLayout& layout, uint32_t index)
{
    return layout.FPalette[index < layout.FPalette.size() ? index : 0];
}

bool decodeUncompressed(Utils::ByteReader& reader, const BmpLayout& layout, const DecodeSource& source,
                        ImageBuffer& image)
{
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes.
    const uint64_t stride = (uint64_t(layout.FWidth) * layout.FBitCount + 31) / 32 * 4;
    const uint64_t offset = layout.FPixelOffset;
    // The offset is tested first so that the subtraction cannot wrap. This one check covers all
    // rows, which are then read through the raw pointer without further bounds checks.
    if (offset > reader.size() || stride * layout.FHeight > reader.size() - offset)
        return false;
    for (uint32_t line = 0; line < layout.FHeight; ++line) {
        if (source.canceled())
            return false;
        const uint8_t* from = source.FData + offset + line * stride;
        // Buffer row 0 is the bottom one, so the first line of a top-down picture 10 rows high
        // goes to row 9.
        uint8_t* to = image.rowPointer(layout.FTopDown ? layout.FHeight - 1 - line : line);
        for (uint32_t x = 0; x < layout.FWidth; ++x, to += 4) {
            switch (layout.FBitCount) {
            case 1:
                // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1.
                putColor(to, paletteColor(layout, (from[x / 8] >> (7 - x % 8)) & 1));
                break;
            case 4:
                putColor(to, paletteColor(layout, (from[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F));
                break;
            case 8:
                putColor(to, paletteColor(layout, from[x]));
                break;
            case 24:
                putColor(to, {from[x * 3], from[x * 3 + 1], from[x * 3 + 2]});
                break;
            case 16:
            case 32: {
                const uint8_t* p = from + x * (layout.FBitCount / 8);
                const uint32_t pixel = layout.FBitCount == 16
                                           ? uint32_t(p[0]) | uint32_t(p[1]) << 8
                                           : uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                                 uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                // Channels are stored red first while putColor takes blue first, hence the
                // reversed order.
                putColor(to, {layout.FChannels[2].extract(pixel), layout.FChannels[1].extract(pixel),
                              layout.FChannels[0].extract(pixel)});
                break;
            }
            }
        }
    }
    return true;
}

// Run-length data: (count, index) pairs, or 0 and an escape: 0 end of line, 1 end of
// picture, 2 a move right and up, 3..255 that many literal indexes padded to 16 bits.
// Pixels no run reaches keep palette entry 0.
bool decodeRunLength(Utils::ByteReader& reader, const BmpLayout& layout, const DecodeSource& source,
                     ImageBuffer& image)
{
    const bool nibbles = layout.FCompression == cmpRLE4;
    // The background is painted first because runs, skips and early ends may leave pixels
    // untouched.
    for (uint32_t y = 0; y < layout.FHeight; ++y) {
        uint8_t* row = image.rowPointer(y);
        for (uint32_t x = 0; x < layout.FWidth; ++x)
            putColor(row + x * 4, layout.FPalette[0]);
    }
    reader.seek(layout.FPixelOffset);
    uint32_t x = 0, y = 0;
    auto put = [&](uint32_t index) {
        // A move escape can put the position outside the picture; such pixels are counted but not
        // written.
        if (x < layout.FWidth && y < layout.FHeight)
            putColor(image.rowPointer(y) + uint64_t(x) * 4, paletteColor(layout, index));
        ++x;
    };
    // Every step consumes at least two bytes, so the loop ends with the data.
    while (!reader.failed() && reader.has(2) && y < layout.FHeight) {
        if (source.canceled())
            return false;
        const uint8_t count = reader.readU8();
        const uint8_t value = reader.readU8();
        if (count > 0) {
            // A run stops at the right edge and does not wrap; only an escape changes the row.
            // With 4 bits the two halves alternate: count 5 and value 0x3A give 3, A, 3, A, 3.
            for (uint32_t i = 0; i < count && x < layout.FWidth; ++i)
                put(nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            x += reader.readU8();
            y += reader.readU8();
        } else {
            // Five 4-bit indexes take 3 bytes plus one of padding. The whole block is consumed
            // even past the right edge, so the next pair is read from the right place.
            const uint32_t bytes = nibbles ? (value + 1u) / 2 : value;
            const uint8_t* literal = reader.readBytes(bytes);
            if (literal == nullptr)
                break;
            for (uint32_t i = 0; i < value; ++i)
                put(nibbles ? (i % 2 == 0 ? literal[i / 2] >> 4 : literal[i / 2] & 0x0F) : literal[i]);
            if (bytes % 2 != 0)
                reader.skip(1);
        }
    }
    // Data that ends early still counts as decoded: what was drawn stays and the rest shows
    // palette entry 0.
    return true;
}

}  // namespace

bool BmpReader::decode(const DecodeSource& source, ImageBuffer& image)
{
    Utils::ByteReader reader(source.FData, source.FSize);
    BmpLayout layout;
    // The order matters: the sides are valid only after readLayout succeeds, and the decoders need
    // the buffer's rows to exist.
    bool decoded = readLayout(reader, layout) && image.create(layout.FWidth, layout.FHeight, 32) &&
                   image.hasPixels();
    if (decoded)
        decoded = layout.FCompression == cmpRLE8 || layout.FCompression == cmpRLE4
                      ? decodeRunLength(reader, layout, source, image)
                      : decodeUncompressed(reader, layout, source, image);
    // This also empties a buffer that held an earlier picture when the headers are refused, and
    // discards rows written before a cancel.
    if (!decoded)
        image.reset();
    return decoded;
}

}  // namespace Image
