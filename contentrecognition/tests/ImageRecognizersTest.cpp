// Bitmap, PCX, PNG, GIF and Photoshop recognizers on hand-made files: the header rules, the
// structure walks, and hostile values that must end without a result or with a size beyond
// the type's limit rather than a wrapped one.

#include "ContentRecognizers/ContentRecognizerBitmap.h"
#include "ContentRecognizers/ContentRecognizerGraphicsInterchangeFormat.h"
#include "ContentRecognizers/ContentRecognizerPhotoShopData.h"
#include "ContentRecognizers/ContentRecognizerPortableNetworkGraphics.h"
#include "ContentRecognizers/ContentRecognizerZSoftPCX.h"
#include "Log/ELogLevel.h"

#include "KxTest/LogCapture.h"
#include "OwnRulesTesting.h"

#include <gtest/gtest.h>

namespace
{

using namespace ContentRecognition;
using namespace KxOwnRules;

// ---------------------------------------------------------------- Windows Bitmap

struct BitmapCase
{
    const char* name;
    uint32_t headerSize = 40;
    int32_t width = 10;
    int32_t height = 3;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint16_t planes = 1;
    uint32_t declared = 0;
    uint16_t reserved = 0;
    char second = 'M';
    Outcome expected;
};

Bytes bitmap(const BitmapCase& c)
{
    const uint32_t pixelOffset = 14 + c.headerSize;
    Bytes b;
    b.text(0, std::string("B") + c.second).le32(2, c.declared).le16(6, c.reserved);
    b.le32(10, pixelOffset).le32(14, c.headerSize);
    if (c.headerSize == 12) {
        b.le16(18, uint16_t(c.width)).le16(20, uint16_t(c.height)).le16(22, c.planes);
        b.le16(24, c.bits);
    } else {
        b.le32(18, uint32_t(c.width)).le32(22, uint32_t(c.height)).le16(26, c.planes);
        b.le16(28, c.bits).le32(30, c.compression);
    }
    return b.resize(pixelOffset);
}

TEST(BitmapRecognizer, HeaderRulesAndSize)
{
    // 10 pixels of 24 bits: 30 bytes, padded to 32 per row.
    const BitmapCase cases[] = {
        {"info header", 40, 10, 3, 24, 0, 1, 0, 0, 'M', found(1, 54 + 3 * 32)},
        {"raw variant", 40, 10, 3, 24, 0, 1, 0, 0, 'R', found(2, 54 + 3 * 32)},
        {"core header", 12, 10, 3, 24, 0, 1, 0, 0, 'M', found(1, 26 + 3 * 32)},
        {"1 bit rows are words", 40, 33, 2, 1, 0, 1, 0, 0, 'M', found(1, 54 + 2 * 8)},
        {"V4 header", 108, 10, 3, 24, 0, 1, 0, 0, 'M', found(1, 122 + 3 * 32)},
        {"V5 header", 124, 10, 3, 24, 0, 1, 0, 0, 'M', found(1, 138 + 3 * 32)},
        {"32 bits", 40, 10, 3, 32, 0, 1, 0, 0, 'M', found(1, 54 + 3 * 40)},
        {"bit fields, 32 bits", 124, 10, 3, 32, 3, 1, 0, 0, 'M', found(1, 138 + 3 * 40)},
        {"bit fields, 16 bits", 40, 10, 3, 16, 3, 1, 0, 0, 'M', found(1, 54 + 3 * 20)},
        {"top-down rows", 40, 10, -3, 24, 0, 1, 0, 0, 'M', found(1, 54 + 3 * 32)},
        {"top-down core header", 12, 10, -3, 24, 0, 1, 0, 0, 'M', found(1, 26 + 3 * 32)},
        {"declared size kept apart", 40, 10, 3, 24, 0, 1, 55, 0, 'M', found(1, 54 + 3 * 32)},
        {"pixels not before declared end", 40, 10, 3, 24, 0, 1, 54, 0, 'M', None},
        {"reserved word", 40, 10, 3, 24, 0, 1, 0, 1, 'M', None},
        {"two planes", 40, 10, 3, 24, 0, 2, 0, 0, 'M', None},
        {"2 bits", 40, 10, 3, 2, 0, 1, 0, 0, 'M', None},
        {"run-length compression", 40, 10, 3, 8, 1, 1, 0, 0, 'M', None},
        {"bit fields, 24 bits", 40, 10, 3, 24, 3, 1, 0, 0, 'M', None},
        {"32 bits in a core header", 12, 10, 3, 32, 0, 1, 0, 0, 'M', None},
        {"other header size", 64, 10, 3, 24, 0, 1, 0, 0, 'M', None},
        {"no width", 40, 0, 3, 24, 0, 1, 0, 0, 'M', None},
        {"negative width", 40, -10, 3, 24, 0, 1, 0, 0, 'M', None},
    };
    for (const BitmapCase& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerBitmap>(bitmap(c)), c.expected) << c.name;
}

TEST(BitmapRecognizer, HugeDimensionsGiveAHugeSizeNotAWrappedOne)
{
    // In 32 bits the rows of this header add up to a small size near the pixel offset.
    const BitmapCase c{"huge", 40, 0x08000000, 0x40000, 32, 0, 1, 0, 0, 'M', None};
    const Outcome outcome = analyze<ContentRecognizerBitmap>(bitmap(c));
    EXPECT_EQ(outcome.size, 54 + uint64_t(0x08000000) * 4 * 0x40000);
}

TEST(BitmapRecognizer, AV5ProfileBehindThePixelsEndsTheFile)
{
    const BitmapCase c{"V5", 124, 10, 3, 24, 0, 1, 0, 0, 'M', None};
    const uint64_t pixelsEnd = 138 + 3 * 32;
    Bytes behind = bitmap(c);
    behind.le32(14 + 112, uint32_t(pixelsEnd - 14 + 16)).le32(14 + 116, 500);  // 16-byte gap
    EXPECT_EQ(analyze<ContentRecognizerBitmap>(behind), found(1, pixelsEnd + 16 + 500));

    Bytes inside = bitmap(c);
    inside.le32(14 + 112, 124).le32(14 + 116, 20);  // between the header and the pixels
    EXPECT_EQ(analyze<ContentRecognizerBitmap>(inside), found(1, pixelsEnd));
}

// ---------------------------------------------------------------- ZSoft PCX

Bytes pcxHeader(uint8_t planes, uint8_t bits, uint16_t top, uint16_t bottom, uint16_t bytesPerLine,
                uint8_t version = 5, uint8_t encoding = 1)
{
    Bytes b(128);
    b.u8(0, 0x0A).u8(1, version).u8(2, encoding).u8(3, bits);
    b.le16(6, top).le16(10, bottom).u8(65, planes).le16(66, bytesPerLine);
    return b;
}

TEST(PCXRecognizer, RunLengthWalkAndPalette)
{
    // Two lines of 100 bytes: a run of 63, a run of 37, then 100 literal bytes.
    auto image = [](uint8_t planes, uint8_t bits) {
        Bytes b = pcxHeader(planes, bits, 5, 6, 100 / planes);
        b.u8(128, 0xFF).u8(129, 0x11).u8(130, 0xE5).u8(131, 0x22);
        b.fill(132, 100, 0x05);
        return b;
    };
    const uint64_t dataEnd = 232;
    // Room behind the data: the walk reads whole 128-byte windows.
    Bytes withPalette = image(1, 8);
    withPalette.u8(dataEnd, 0x0C).resize(dataEnd + 769 + 128);
    EXPECT_EQ(analyze<ContentRecognizerZSoftPCX>(withPalette), found(3, dataEnd + 769));
    Bytes noMarker = image(1, 8);
    noMarker.u8(dataEnd, 0x0B).resize(dataEnd + 769 + 128);
    EXPECT_EQ(analyze<ContentRecognizerZSoftPCX>(noMarker), found(3, dataEnd));
    // The marker only counts for one plane of 8 bits.
    Bytes fourPlanes = image(4, 1);
    fourPlanes.u8(dataEnd, 0x0C).resize(dataEnd + 769 + 128);
    EXPECT_EQ(analyze<ContentRecognizerZSoftPCX>(fourPlanes), found(3, dataEnd));
}

TEST(PCXRecognizer, HeaderRules)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        Outcome expected;
    };
    const Case cases[] = {
        {"version 1", pcxHeader(1, 8, 0, 0, 2, 1), None},
        {"version 0", pcxHeader(1, 8, 0, 0, 2, 0), found(3, 130)},
        {"no encoding", pcxHeader(1, 8, 0, 0, 2, 5, 0), None},
        {"3 bits", pcxHeader(1, 3, 0, 0, 2), None},
        {"two planes", pcxHeader(2, 8, 0, 0, 2), None},
        {"bottom above top", pcxHeader(1, 8, 7, 6, 2), None},
    };
    for (const Case& c : cases) {
        Bytes b = c.bytes;
        b.fill(128, 256, 0x01);  // literal bytes, no palette marker
        EXPECT_EQ(analyze<ContentRecognizerZSoftPCX>(b), c.expected) << c.name;
    }
}

TEST(PCXRecognizer, RunsThatDecodeNothingEndAtTheTypesLargestSize)
{
    // Runs of length 0 never reach the announced length; the walk stops at 32 MiB.
    Bytes b = pcxHeader(4, 8, 0, 0xFFFF, 0xFFFF);
    b.fill(128, (32u << 20) + 1024, 0xC0);
    EXPECT_EQ(analyze<ContentRecognizerZSoftPCX>(b), None);
}

// ---------------------------------------------------------------- PNG

Bytes pngWith(const std::vector<std::pair<std::string, uint32_t>>& chunks)
{
    Bytes b;
    b.text(0, "\x89PNG\r\n\x1A\n");
    size_t at = 8;
    for (const auto& [type, length] : chunks) {
        b.be32(at, length).text(at + 4, type);
        at += 12 + (type == "HUGE" ? 0 : length);
    }
    return b.resize(std::max(at, b.size()));
}

TEST(PNGRecognizer, ChunkWalk)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        Outcome expected;
    };
    const Case cases[] = {
        {"image", pngWith({{"IHDR", 13}, {"IDAT", 100}, {"IEND", 0}}), found(10, 8 + 25 + 112 + 12)},
        {"private chunk", pngWith({{"IHDR", 13}, {"prVt", 5}, {"IEND", 0}}), found(10, 8 + 25 + 17 + 12)},
        {"digit in a type", pngWith({{"IHDR", 13}, {"IDA7", 5}, {"IEND", 0}}), None},
        {"byte above 0x7F", pngWith({{"IHDR", 13}, {"ID\xC1T", 5}, {"IEND", 0}}), None},
        {"no end", pngWith({{"IHDR", 13}, {"IDAT", 100}}), OutOfBytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerPortableNetworkGraphics>(c.bytes), c.expected) << c.name;
}

TEST(PNGRecognizer, HostileLengthsEndWithoutAResult)
{
    // 0xFFFFFFF4 + 12 is 0 in 32 bits: the walk would stand still.
    Bytes still = pngWith({{"IHDR", 13}, {"IDAT", 0xFFFFFFF4}});
    EXPECT_EQ(analyze<ContentRecognizerPortableNetworkGraphics>(still), None);
    // A legal length that leads beyond 16 MiB ends before anything is read there.
    Bytes far = pngWith({{"IHDR", 13}});
    far.be32(33, 0x7FFFFFFF).text(37, "IDAT");
    EXPECT_EQ(analyze<ContentRecognizerPortableNetworkGraphics>(far), None);
}

// ---------------------------------------------------------------- GIF

/// A GIF of one image with a global table of 4 colours, a graphic control extension and two
/// data sub-blocks; block bytes (as in GIF) in between can be inserted by the caller.
Bytes gif(const std::string& version, const std::string& beforeTrailer = "")
{
    Bytes b;
    b.text(0, version).le16(6, 2).le16(8, 2).u8(10, 0x81);  // global table: 3 x 4 bytes
    std::string blocks;
    blocks += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);  // extension + terminator
    blocks += std::string("\x2C\0\0\0\0\x02\0\x02\0\x80", 10);     // local table of 2 x 3
    blocks += std::string(6, '\x10');
    blocks += std::string("\x02\x03\x01\x02\x03\x05" "abcde\x00", 12);  // code size, sub-blocks
    blocks += beforeTrailer;
    blocks += "\x3B";
    b.text(13 + 12, blocks);
    return b;
}

TEST(GIFRecognizer, VersionAndBlockWalk)
{
    const uint64_t size = 13 + 12 + 8 + 10 + 6 + 12 + 1;
    EXPECT_EQ(analyze<ContentRecognizerGraphicsInterchangeFormat>(gif("GIF89a")), found(15, size));
    EXPECT_EQ(analyze<ContentRecognizerGraphicsInterchangeFormat>(gif("GIF87a")), found(15, size));
    EXPECT_EQ(analyze<ContentRecognizerGraphicsInterchangeFormat>(gif("GIF90a")), None);
    // A 0x01 byte where a block is expected is stepped over as one byte.
    EXPECT_EQ(analyze<ContentRecognizerGraphicsInterchangeFormat>(gif("GIF89a", "\x01")),
              found(15, size + 1));
}

TEST(GIFRecognizer, TheVersionCheckDoesNotWalk)
{
    Bytes b;
    b.text(0, "GIF89a");
    KxCarveTest::TestView view(b.FBytes, 1, 6);
    ContentRecognizerGraphicsInterchangeFormat recognizer(&view);
    EXPECT_TRUE(recognizer.analyzeOnce());
    EXPECT_FALSE(recognizer.analyzed());
    EXPECT_TRUE(recognizer.results().empty());
}

TEST(GIFRecognizer, AnUnexpectedBlockEndsWithADebugLine)
{
    KxLogTest::ScopedCapture capture(Log::llDebug);
    EXPECT_EQ(analyze<ContentRecognizerGraphicsInterchangeFormat>(gif("GIF89a", std::string(1, '\0'))),
              None);
    EXPECT_EQ(capture.lastMessage(), "Unexpected GIF tag 0");
}

TEST(GIFRecognizer, SubBlocksBeyondTheLargestSizeEndWithoutAResult)
{
    Bytes b = gif("GIF89a");
    // An extension whose sub-blocks go on past 2 MiB.
    const size_t from = 13 + 12;
    b.text(from, "\x21\xFE");
    for (size_t at = from + 2; at < (2u << 20) + 4096; at += 256)
        b.u8(at, 255).fill(at + 1, 255, 'x');
    EXPECT_EQ(analyze<ContentRecognizerGraphicsInterchangeFormat>(b), None);
}

// ---------------------------------------------------------------- Photoshop

Bytes psd(uint16_t channels, uint32_t height, uint32_t width, uint16_t depth, uint16_t compression,
          uint32_t colourModeLength = 0, uint16_t version = 1)
{
    Bytes b;
    b.text(0, "8BPS").be16(4, version).be16(12, channels).be32(14, height).be32(18, width);
    b.be16(22, depth).be16(24, 3);
    const size_t sections = 26;
    b.be32(sections, colourModeLength);
    b.be32(sections + 4 + colourModeLength, 0).be32(sections + 8 + colourModeLength, 0);
    b.be16(sections + 12 + colourModeLength, compression);
    return b;
}

TEST(PhotoshopRecognizer, RawAndRunLengthData)
{
    const uint64_t head = 26 + 12 + 2;
    // Rows round up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(psd(3, 10, 10, 8, 0)), found(16, head + 300));
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(psd(1, 10, 10, 1, 0)), found(16, head + 20));
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(psd(4, 10, 10, 16, 0)), found(16, head + 800));

    // Run-length data: 3 channels x 1000 rows of counts, read across block boundaries.
    Bytes rle = psd(3, 1000, 50, 8, 1);
    uint64_t packed = 0;
    for (uint32_t i = 0; i < 3000; ++i) {
        rle.be16(head + 2 * i, uint16_t(i % 7 + 1));
        packed += i % 7 + 1;
    }
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(rle), found(16, head + 6000 + packed));
    // One row count short.
    rle.resize(head + 5999);
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(rle), OutOfBytes);
}

TEST(PhotoshopRecognizer, CaptureShopSizes)
{
    // Colour-mode data pads the raw file to the exact sizes.
    const uint64_t head = 26 + 12 + 2;
    const uint64_t pixels = 3 * 10 * 10;
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(psd(3, 10, 10, 8, 0, uint32_t(12582980 - head - pixels))),
              found(17, 12582980));
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(psd(3, 10, 10, 8, 0, uint32_t(12582981 - head - pixels))),
              found(16, 12582981));
}

TEST(PhotoshopRecognizer, OutsideTheFormatsLimits)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"version 2", psd(3, 10, 10, 8, 0, 0, 2)},
        {"no channel", psd(0, 10, 10, 8, 0)},
        {"57 channels", psd(57, 10, 10, 8, 0)},
        {"65535 channels", psd(65535, 30000, 30000, 8, 1)},
        {"no rows", psd(3, 0, 10, 8, 0)},
        {"30001 columns", psd(3, 10, 30001, 8, 0)},
        {"4 bits", psd(3, 10, 10, 4, 0)},
        {"ZIP compression", psd(3, 10, 10, 8, 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(c.bytes), None) << c.name;

    // A section length that leads past the largest size ends before anything is read there.
    Bytes far = psd(3, 10, 10, 8, 0);
    far.be32(26, 0xFFFFFF00);
    EXPECT_EQ(analyze<ContentRecognizerPhotoShopData>(far), None);
}

}  // namespace
