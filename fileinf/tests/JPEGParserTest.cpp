/*
 * Runs JPEGParser over marker sequences built in memory and compares result code, size, type and
 * recorded offsets with values worked out from the segment sizes. walk() covers short streams in a
 * view that ends at their last byte. PatternView computes its bytes on demand instead, which lets
 * the parser pass 4 GiB or sit just below 2^64 without the memory for it. Every run gets a new
 * view and a new parser, whose fields are read after run(). The constant Image is shared by
 * several tests, which cut it, join it or embed it at an offset.
 */
#include "FileInf/JPEGParser.h"

#include "JpegBytes.h"
#include "MemoryView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::JpegBytes;
using KxTest::MemoryView;

struct Walk
{
    EParseResult FResult;
    uint64_t FSize;
    EFileType FType;
};

// Block size 1: the view ends exactly where the bytes end, as a file cut there would.
Walk walk(const std::vector<uint8_t>& bytes, bool expectSOI = true)
{
    MemoryView view(bytes, 1);
    JPEGParser parser(&view, 0, ~uint64_t(0));
    // Has to come before run(), because it changes what the first bytes may be: a marker segment
    // instead of FF D8.
    if (!expectSOI)
        parser.clearExpectSOI();
    const EParseResult result = parser.run(ParseDetails | ParseFileType | ParseFileSize);
    return {result, parser.FFileSize, parser.FFileType};
}

// Works on its own copy, so Image stays whole. A length beyond the size would pad with zeros
// rather than cut.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

// The left operand is copied and then extended, so the case table can join images with a plain +
// and leave Image unchanged.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 112 bytes: SOI 2, frame 19 (4 for marker and length, 6 fixed, 3 for each of 3 components), DQT
// 69, scan header 10, entropy-coded bytes 10, EOI 2.
const std::vector<uint8_t> Image = JpegBytes().soi().smallImage().data();

// FSize reaches from the first byte handed over to the end of the last complete image, so it is 0
// when the first image is cut. FResult decides whether size and type are compared at all.
struct WalkCase
{
    const char* FName;
    std::vector<uint8_t> FBytes;
    bool FExpectSOI;
    EParseResult FResult;
    uint64_t FSize;
    EFileType FType;
};

TEST(JPEGParser, MarkerWalkResults)
{
    const uint64_t imageSize = Image.size();
    // Bytes in front of the SOS marker: 2 + 19 + 69 = 90. Adding 14 passes the 10-byte scan header
    // and the data bytes 12 FF 00 34, so the cut falls behind a stuffed pair and not on a bare
    // 0xFF, which has a different result.
    const size_t scanStart = JpegBytes().soi().frame(16, 8).segment(0xDB, std::vector<uint8_t>(65, 1)).size();
    // A segment step is 2 plus the length field. FF D3 at 2 is followed by 00 04, so the walk goes
    // to 2 + 2 + 4 = 8, finds the EOI there and ends at 10. With length 0 the step is only 2, from
    // 2 to 4, where a 00 stands instead of a marker and the walk stops as incomplete. Exif
    // outranks JFIF in either order.
    const WalkCase cases[] = {
        {"SOI EOI then zeros", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0}, true, ParseComplete, 4, ftGenericJPEG},
        {"fill byte before the SOI", {0xFF, 0xFF, 0xD8, 0xFF, 0xD9}, true, ParseComplete, 5, ftGenericJPEG},
        {"no SOI", {0x00, 0xD8, 0xFF, 0xD9}, true, ParseFailed, 0, ftNotDetermined},
        {"starts at the marker after the SOI", JpegBytes().smallImage().data(), false, ParseComplete,
         imageSize - 2, ftGenericJPEG},
        {"whole little image", Image, true, ParseComplete, imageSize, ftGenericJPEG},
        {"two images back to back", Image + Image, true, ParseComplete, 2 * imageSize, ftGenericJPEG},
        {"fill bytes between two images", Image + std::vector<uint8_t>{0xFF, 0xFF} + Image, true,
         ParseComplete, 2 * imageSize + 2, ftGenericJPEG},
        {"a zero byte between two images ends the file", Image + std::vector<uint8_t>{0x00} + Image,
         true, ParseComplete, imageSize, ftGenericJPEG},
        {"cut inside the scan data", cut(Image, scanStart + 14), true, ParseIncomplete, 0, ftGenericJPEG},
        {"second image cut inside its scan", Image + cut(Image, scanStart + 14), true, ParseIncomplete,
         imageSize, ftGenericJPEG},
        {"cut inside a length field", cut(Image, 2 + 3), true, ParseFailed, 0, ftGenericJPEG},
        {"cut inside the frame header", cut(Image, 2 + 8), true, ParseFailed, 0, ftGenericJPEG},
        {"ends in 0xFF inside the scan (the EOI's first byte)", cut(Image, imageSize - 1), true,
         ParseFailed, 0, ftGenericJPEG},
        {"fill byte before the EOI inside the scan",
         JpegBytes().soi().frame(8, 8).scan({0x11, 0xFF, 0xFF, 0xD9}).data(), true, ParseComplete,
         JpegBytes().soi().frame(8, 8).scan({0x11}).size() + 3, ftGenericJPEG},
        {"long run of fill bytes before the EOI",
         JpegBytes().soi().frame(8, 8).scan({0x11}).raw(std::vector<uint8_t>(100000, 0xFF)).raw({0xD9}).data(),
         true, ParseComplete, JpegBytes().soi().frame(8, 8).scan({0x11}).size() + 100001, ftGenericJPEG},
        {"fill bytes up to the end of the range inside the scan",
         JpegBytes().soi().frame(8, 8).scan({0x11}).raw(std::vector<uint8_t>(9000, 0xFF)).data(), true,
         ParseFailed, 0, ftGenericJPEG},
        {"fill bytes up to the end where a marker is expected",
         JpegBytes().soi().raw(std::vector<uint8_t>(9000, 0xFF)).data(), true, ParseIncomplete, 0,
         ftGenericJPEG},
        {"restart marker between segments is skipped by its next two bytes",
         JpegBytes().soi().raw({0xFF, 0xD3, 0x00, 0x04, 0xAA, 0xBB}).eoi().data(), true, ParseComplete,
         10, ftGenericJPEG},
        {"FF C8 where a marker is expected", JpegBytes().soi().raw({0xFF, 0xC8, 0, 4, 0, 0}).eoi().data(),
         true, ParseIncomplete, 0, ftGenericJPEG},
        {"a byte other than FF where a marker is expected", JpegBytes().soi().raw({0x12}).eoi().data(),
         true, ParseIncomplete, 0, ftGenericJPEG},
        {"DAC", JpegBytes().soi().segment(0xCC, "ab").eoi().data(), true, ParseFailed, 0, ftGenericJPEG},
        {"DNL", JpegBytes().soi().segment(0xDC, "ab").eoi().data(), true, ParseFailed, 0, ftGenericJPEG},
        {"DHP", JpegBytes().soi().segment(0xDE, "ab").eoi().data(), true, ParseFailed, 0, ftGenericJPEG},
        {"EXP", JpegBytes().soi().segment(0xDF, "ab").eoi().data(), true, ParseFailed, 0, ftGenericJPEG},
        {"second SOI before the EOI", JpegBytes().soi().soi().eoi().data(), true, ParseFailed, 0,
         ftGenericJPEG},
        {"segment length 0 moves on by two bytes, onto its own length field",
         JpegBytes().soi().raw({0xFF, 0xFE, 0x00, 0x00}).eoi().data(), true, ParseIncomplete, 0,
         ftGenericJPEG},
        {"JFIF", JpegBytes().soi().segment(0xE0, std::string("JFIF\0\1\1", 7)).smallImage().data(), true,
         ParseComplete, imageSize + 11, ftJFIFJPEG},
        {"JFIF then Exif", JpegBytes().soi().segment(0xE0, std::string("JFIF\0", 5)).segment(0xE1, std::string("Exif\0\0", 6)).eoi().data(),
         true, ParseComplete, 2 + 9 + 10 + 2, ftExifJPEG},
        {"Exif then JFIF stays Exif", JpegBytes().soi().segment(0xE1, std::string("Exif\0\0", 6)).segment(0xE0, std::string("JFIF\0", 5)).eoi().data(),
         true, ParseComplete, 2 + 10 + 9 + 2, ftExifJPEG},
        {"JFIF, Exif and MPF", JpegBytes().soi().segment(0xE0, std::string("JFIF\0", 5)).segment(0xE1, std::string("Exif\0\0", 6)).segment(0xE2, std::string("MPF\0", 4)).eoi().data(),
         true, ParseComplete, 2 + 9 + 10 + 8 + 2, ftMPO},
        {"MPF identifier needs its zero byte", JpegBytes().soi().segment(0xE2, "MPFX").eoi().data(), true,
         ParseComplete, 12, ftGenericJPEG},
        {"APPn identifier cut off", JpegBytes().soi().raw({0xFF, 0xE1, 0x00, 0x10, 'E', 'x'}).data(), true,
         ParseFailed, 0, ftGenericJPEG},
        {"Exif of a following image does not count",
         Image + JpegBytes().soi().segment(0xE1, std::string("Exif\0\0", 6)).eoi().data(), true,
         ParseComplete, imageSize + 14, ftGenericJPEG},
    };
    for (const WalkCase& c : cases)
    {
        SCOPED_TRACE(c.FName);
        const Walk result = walk(c.FBytes, c.FExpectSOI);
        EXPECT_EQ(result.FResult, c.FResult);
        // A failed run promises no size, so the 0 in those rows is not compared.
        if (c.FResult != ParseFailed)
        {
            EXPECT_EQ(result.FSize, c.FSize);
        }
        // After a failure the type is checked only in the row without an SOI, where none may have
        // been determined. ftGenericJPEG in the other failed rows is not compared.
        if (c.FResult != ParseFailed || c.FType == ftNotDetermined)
        {
            EXPECT_EQ(result.FType, c.FType);
        }
    }
}

TEST(JPEGParser, FrameHeaderAndSegmentPositionsOfTheFirstImage)
{
    // Differs from the first image in width, height and component count, so a frame header taken
    // from it would show in the checks below.
    const std::vector<uint8_t> second = JpegBytes().soi().segment(0xE0, std::string("JFIF\0", 5))
                                            .frame(999, 777, 1).scan({0x01}).eoi().data();
    // The stuffed FF 00 must not end the first scan, but the FF C4 behind it must, so that the
    // walk goes on through a segment and a second scan to the EOI.
    const std::vector<uint8_t> bytes = JpegBytes()
                                           .soi()
                                           .segment(0xE0, std::string("JFIF\0", 5))      // at 2
                                           .segment(0xE1, std::string("Exif\0\0", 6))    // at 11
                                           .segment(0xE2, std::string("MPF\0", 4))       // at 21
                                           .frame(320, 200, 1, 0xC2)                     // progressive
                                           .frame(640, 480, 3)                           // the last one counts
                                           .scan({0xFF, 0x00})
                                           .segment(0xC4, "huffman")
                                           .scan({0x01})
                                           .eoi()
                                           .data() +
                                       second;
    MemoryView view(bytes, 1);
    JPEGParser parser(&view, 0, ~uint64_t(0));
    // Neither ParseDetails nor ParseFileType is asked for, yet offsets, frame values and type are
    // expected to be filled in.
    ASSERT_EQ(parser.run(ParseFileSize), ParseComplete);
    EXPECT_EQ(parser.FFileSize, bytes.size());
    EXPECT_EQ(parser.FJFIFOffset, 2u);
    EXPECT_EQ(parser.FExifOffset, 11u);
    EXPECT_EQ(parser.FMPFOffset, 21u);
    EXPECT_EQ(parser.FWidth, 640u);
    EXPECT_EQ(parser.FHeight, 480u);
    EXPECT_EQ(parser.FBitsPerPixel, 24u);
    EXPECT_EQ(parser.FFileType, ftMPO);
    // Shows that the walk did enter the second image, so the values above were kept although its
    // JFIF segment and frame came later.
    EXPECT_TRUE(parser.FInFollowingImage);
}

TEST(JPEGParser, ParserStartedInsideALargerView)
{
    // A stream found at an offset of a device: positions are relative to the parser's start.
    std::vector<uint8_t> bytes(1000, 0x00);
    // 1000 is no multiple of 512, so the stream crosses a block boundary: the DQT starts at 1021
    // and its length field 00 43 is split between 1023 and 1024.
    bytes.insert(bytes.end(), Image.begin(), Image.end());
    bytes.resize(4096, 0x00);  // whole blocks, as a device has
    MemoryView view(bytes, 512);
    JPEGParser parser(&view, 1000, ~uint64_t(0));
    ASSERT_EQ(parser.run(ParseFileSize | ParseFileType), ParseComplete);
    EXPECT_EQ(parser.FFileSize, Image.size());
}

TEST(JPEGParser, MarkerNamesAndValidity)
{
    const std::pair<uint8_t, const char*> names[] = {
        {0xC0, "SOF0 (C0)"}, {0xC3, "SOF3 (C3)"}, {0xC4, "DHT (C4)"},   {0xC5, "SOF5 (C5)"},
        {0xC8, "??? (C8)"},  {0xCC, "DAC (CC)"},  {0xCF, "SOF15 (CF)"}, {0xD0, "RST0 (D0)"},
        {0xD7, "RST7 (D7)"}, {0xD8, "SOI (D8)"},  {0xD9, "EOI (D9)"},   {0xDA, "SOS (DA)"},
        {0xDB, "DQT (DB)"},  {0xDC, "DNL (DC)"},  {0xDD, "DRI (DD)"},   {0xDE, "DHP (DE)"},
        {0xDF, "EXP (DF)"},  {0xE0, "APP0 (E0)"}, {0xEF, "APP15 (EF)"}, {0xF0, "JPG0 (F0)"},
        {0xF6, "JPG6 (F6)"}, {0xF7, "SOF48 (F7)"}, {0xF8, "LSE (F8)"},  {0xF9, "JPG9 (F9)"},
        {0xFD, "JPG13 (FD)"}, {0xFE, "COM (FE)"},  {0xFF, "??? (FF)"},   {0x00, "??? (00)"},
        {0xBF, "??? (BF)"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(JPEGParser::markerName(code), name);

    // The counter is an int, since a uint8_t would wrap from 255 to 0 and the loop would not end.
    // C8 is refused inside the range and FF, the fill byte, lies outside it, which leaves 62
    // accepted codes.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(JPEGParser::isValidMarker(static_cast<uint8_t>(code)),
                  code >= 0xC0 && code <= 0xFE && code != 0xC8)
            << code;
}

// A view of a given size whose bytes come from a function; it records the lowest offset asked
// for, so a test can tell that nothing wrapped around to the start of the device.
class PatternView : public Utils::DataView
{
public:
    PatternView(uint64_t blockCount, std::function<uint8_t(uint64_t)> byteAt)
        : FBlockCount(blockCount), FByteAt(std::move(byteAt))
    {
    }
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t segmentLength() const override { return 65536; }
    // Rounds down to a multiple of 65536: 70000 gives 65536.
    uint64_t segmentStart(uint64_t offset) const override { return offset - offset % 65536; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        // Checking the offset first keeps size() - offset from going below zero. The sum offset +
        // length is avoided because it could wrap near 2^64.
        if (offset > size() || length > size() - offset)
            return nullptr;
        // Refused requests are not recorded. A wrapped position is small and lies inside the view,
        // so it does get this far.
        FLowest = std::min(FLowest, offset);
        FBuffer.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            FBuffer[i] = FByteAt(offset + i);
        // Points into the one buffer that the next call refills, so the bytes hold only until
        // then.
        return FBuffer.data();
    }

    uint64_t FLowest = ~uint64_t(0);

private:
    uint64_t FBlockCount;
    std::function<uint8_t(uint64_t)> FByteAt;
    std::vector<uint8_t> FBuffer;
};

TEST(JPEGParser, PositionsPastFourGiBDoNotWrap)
{
    // SOI, then comment segments of 65537 bytes each until past 4 GiB, then EOI.
    constexpr uint64_t Step = 65537;
    // A segment is the marker plus the largest length, 2 + 65535. 2^32 / 65537 is 65535, and two
    // more make 65537 segments, so the EOI lies at 2 + 65537 * 65537 = 4295098371. That is 131075
    // bytes past 4 GiB, where a 32-bit position would have wrapped.
    constexpr uint64_t Segments = (uint64_t(1) << 32) / Step + 2;
    constexpr uint64_t EoiAt = 2 + Segments * Step;
    // The division rounds down, so the two extra blocks keep the whole EOI inside the view, with
    // zeros behind it.
    PatternView view(EoiAt / 512 + 2, [](uint64_t at) -> uint8_t {
        if (at < 2)
            return at == 0 ? 0xFF : 0xD8;
        // Tested before the segment pattern, because (EoiAt - 2) % Step is 0 and would produce one
        // more comment header.
        if (at >= EoiAt)
            return at == EoiAt ? 0xFF : at == EoiAt + 1 ? 0xD9 : 0x00;
        static const uint8_t Comment[4] = {0xFF, 0xFE, 0xFF, 0xFF};
        const uint64_t r = (at - 2) % Step;
        return r < 4 ? Comment[r] : 0x00;
    });
    JPEGParser parser(&view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.run(ParseFileSize), ParseComplete);
    EXPECT_EQ(parser.FFileSize, EoiAt + 2);
    EXPECT_GT(parser.FFileSize, uint64_t(1) << 32);
}

TEST(JPEGParser, ParserNearTheEndOfAHugeDeviceNeverWraps)
{
    // A device of 2^64 - 512 bytes; streams start in its last kilobyte.
    const uint64_t blocks = (~uint64_t(0) / 512);
    // The division leaves 2^55 - 1 whole blocks, so the size is a multiple of 512 and still fits
    // in 64 bits.
    const uint64_t size = blocks * 512;
    struct Case
    {
        const char* FName;
        std::vector<uint8_t> FBytes;
        EParseResult FResult;
        uint64_t FFileSize;
    };
    // In the first row the walk jumps 65537 bytes from start + 2. With start at 2^64 - 1536 a
    // 64-bit sum would wrap to 64003, a readable position near the front of the device. The second
    // row has no EOI, so its scan runs over zeros to the end.
    const Case cases[] = {
        {"segment length jumping past the end",
         JpegBytes().soi().raw({0xFF, 0xE1, 0xFF, 0xFF}).text(std::string("Exif\0\0", 6)).data(),
         ParseIncomplete, 0},
        {"scan data running to the end", JpegBytes().soi().frame(8, 8).scan({0x12, 0x34}).data(),
         ParseIncomplete, 0},
        {"complete stream in the last bytes", JpegBytes().soi().smallImage().data(), ParseComplete,
         Image.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.FName);
        const uint64_t start = size - 1024;
        const std::vector<uint8_t> bytes = c.FBytes;
        // at >= start is tested first, since at - start would wrap for lower positions. Outside
        // the stream the device reads as zeros.
        PatternView view(blocks, [&](uint64_t at) -> uint8_t {
            return at >= start && at - start < bytes.size() ? bytes[at - start] : 0x00;
        });
        JPEGParser parser(&view, start, ~uint64_t(0));
        EXPECT_EQ(parser.run(ParseFileSize), c.FResult);
        EXPECT_EQ(parser.FFileSize, c.FFileSize);
        // A read at a wrapped position such as 64003 would fail here even if result and size
        // happened to match.
        EXPECT_GE(view.FLowest, start);
    }
}

}  // namespace
