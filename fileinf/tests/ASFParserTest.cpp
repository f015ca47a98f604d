// The ASF parser on objects built byte by byte.

#include "FileInf/ASFParser.h"

#include "AsfBuilder.h"
#include "MemoryView.h"
#include "ParserFixture.h"

#include <gtest/gtest.h>


namespace ASFParserTests
{
namespace
{

using namespace FileInf;
using namespace KxTest::Asf;
using KxTest::ByteBuilder;
using KxTest::MemoryView;
using KxTest::join;

using ASF = KxTest::ParserFixture<ASFParser>;

TEST_F(ASF, SizeDependsOnTheMode)
{
    // Header 5,000, data 1,000,000, simple index 2,000.
    const Bytes file = join({header({}, 5000), object(kData, {}, 1000000), object(kSimpleIndex, {}, 2000)});
    EXPECT_EQ(run(file, ParseDetails | ParseFileType | ParseFileSize), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, 1007000u);
    EXPECT_EQ(FParser->FFileType, ftASF);
    // Without ParseFileSize the reported size ends with the data object: 5,000 + 1,000,000. The
    // index behind it, 2,000 bytes more, is counted only in the run above.
    EXPECT_EQ(run(file, ParseDetails | ParseFileType), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, 1005000u);
}

TEST_F(ASF, TypeFromTheStreams)
{
    const Bytes video = videoStream(1, 640, 480);
    const Bytes audio = audioStream(2, 2, 16000);
    const Bytes data = object(kData, Bytes(100, 0));
    // One video stream is enough for WMV, even with audio beside it. Audio alone gives WMA, and a
    // header without streams leaves the general type ASF.
    const std::pair<Bytes, EFileType> cases[] = {
        {join({header({video, audio}), data}), ftWMV},
        {join({header({audio}), data}), ftWMA},
        {join({header({}), data}), ftASF},
    };
    for (const auto& [file, type] : cases)
    {
        // The type needs no details.
        ASSERT_EQ(run(file, ParseFileType), ParseComplete);
        EXPECT_EQ(FParser->FFileType, type);
        // The width stays 0 even for the file with the 640-pixel stream, because ParseDetails is
        // not set.
        EXPECT_EQ(FParser->FWidth, 0u);
    }
}

TEST_F(ASF, Details)
{
    // 2021-07-01 10:20:30 UTC as a FILETIME; 15.44 s of play of which 3.1 s are preroll.
    const uint64_t fileTime = (1625134830ull * 10000000) + 116444736000000000ull;
    const Bytes file = join({header({fileProperties(fileTime, 154456789, 700000, 3100), videoStream(1, 320, 240, 12),
                                     videoStream(3, 640, 480, 24), audioStream(2, 2, 16000, true),
                                     contentDescription("", "K", "(c) K", "Beach"),
                                     streamBitrates({{1, 300000}, {3, 500000}, {2, 64000}, {9, 999999}})}),
                             object(kData, Bytes(64, 0))});
    ASSERT_EQ(run(file), ParseComplete);
    EXPECT_EQ(FParser->FFileType, ftWMV);
    EXPECT_EQ(FParser->FCreationTime.unixTimeUS(), 1625134830ull * 1000000);
    // 154,456,789 units of 100 ns are 15.4456789 s, and less 3,100 ms that leaves 12.3456789 s.
    // The expected value is 12.3, so the duration is kept in tenths of a second; full precision
    // would fail here.
    EXPECT_FLOAT_EQ(FParser->FDuration, 12.3f);
    EXPECT_EQ(FParser->FMaxBitRate, 700000u);
    // Frame size and depth are those of stream 3, not of stream 1, which comes first in the
    // header.
    EXPECT_EQ(FParser->FWidth, 640u);
    EXPECT_EQ(FParser->FHeight, 480u);
    EXPECT_EQ(FParser->FBitsPerPixel, 24u);
    // The two densities differ by one, so swapped axes would show.
    EXPECT_EQ(FParser->FHorizontalPixelsPerMeter, 2835u);
    EXPECT_EQ(FParser->FVerticalPixelsPerMeter, 2834u);
    EXPECT_EQ(FParser->FVideoStreams, (std::set<uint32_t>{1, 3}));
    EXPECT_EQ(FParser->FAudioStreams, (std::set<uint32_t>{2}));
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    EXPECT_TRUE(FParser->FEncrypted);
    // Rates are matched by stream number. The video rate is that of stream 3, not the sum of
    // 800,000 for streams 1 and 3, and the rate for stream 9, which no stream object declares,
    // goes to neither total.
    EXPECT_EQ(FParser->FVideoBitRate, 500000u);
    EXPECT_EQ(FParser->FAudioBitRate, 64000u);
    EXPECT_EQ(FParser->FTitle, "");
    EXPECT_EQ(FParser->FAuthor, "K");
    EXPECT_EQ(FParser->FCopyright, "(c) K");
    EXPECT_EQ(FParser->FDescription, "Beach");
    EXPECT_EQ(FParser->FFileSize, file.size());

    // Rates listed before the streams find no streams to belong to.
    const Bytes early = join({header({streamBitrates({{1, 300000}}), videoStream(1, 320, 240)}), object(kData, Bytes(64, 0))});
    ASSERT_EQ(run(early), ParseComplete);
    EXPECT_EQ(FParser->FVideoBitRate, 0u);

    // A preroll longer than the play duration is not subtracted.
    ASSERT_EQ(run(join({header({fileProperties(0, 20000000, 0, 5000)}), object(kData, Bytes(64, 0))})), ParseComplete);
    // Play time is 2 s and preroll 5 s, so a subtraction would fall below zero.
    EXPECT_FLOAT_EQ(FParser->FDuration, 2.0f);
}

TEST_F(ASF, WalkEnds)
{
    const Bytes unknown = object("01234567-89AB-CDEF-0123-456789ABCDEF", Bytes(10, 0));
    const Bytes props = fileProperties(0, 0, 1000);
    // FSize is the size the parser still reports when the walk breaks off: the header object's own
    // 30 bytes plus the objects read whole inside it, or 0 when there was none.
    struct Case
    {
        const char* FName;
        Bytes FFile;
        EParseResult FResult;
        uint64_t FSize;
    };
    // The data object is only its 24-byte object header, a 16-byte GUID and a 64-bit size. The
    // size field is thus the last 8 bytes of the file, where the two copies below are patched.
    const Bytes zeroSized = join({header({props}), object(kData, {}, 24)});
    const Bytes whole = join({header({props}), object(kData, Bytes(64, 0))});
    Bytes dataOfSize0 = zeroSized;
    std::fill(dataOfSize0.end() - 8, dataOfSize0.end(), 0);
    Bytes dataOfSize10 = zeroSized;
    // The size is little-endian, so changing its lowest byte turns 24 into 10, less than the
    // object header itself needs.
    dataOfSize10[dataOfSize10.size() - 8] = 10;
    // The cut leaves the 30 header bytes and 50 bytes of the file properties, too few for that
    // record.
    const Bytes cutRecord(whole.begin(), whole.begin() + 30 + 50);
    const Case cases[] = {
        {"unknown GUID inside the header", join({header({props, unknown}), object(kData, {})}), ParseIncomplete,
         30 + props.size()},
        // An object of size 0 inside the walk: incomplete at its start, and no endless loop.
        {"object of size 0", dataOfSize0, ParseIncomplete, 30 + props.size()},
        {"object smaller than its header", dataOfSize10, ParseIncomplete, 30 + props.size()},
        {"record cut short", cutRecord, ParseIncomplete, 0},
        // Any known object at 0 is walked as the header: here the walk meets the data inside.
        {"data object first", join({object(kData, Bytes(100, 0)), object(kSimpleIndex, {})}), ParseIncomplete, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(run(c.FFile), c.FResult) << c.FName;
        EXPECT_EQ(FParser->FFileSize, c.FSize) << c.FName;
    }
    // After the header: an object of size 0 stops the size walk.
    const Bytes trailing = join({header({}), object(kData, Bytes(64, 0)), object(kSimpleIndex, {}, 0)});
    Bytes zeroIndex = trailing;
    std::fill(zeroIndex.end() - 8, zeroIndex.end(), 0);
    // The result is still complete: header and data were read, and the bad index only ends the
    // count.
    EXPECT_EQ(run(zeroIndex), ParseComplete);
    // An empty header of 30 bytes, then the data object with 24 + 64 = 88.
    EXPECT_EQ(FParser->FFileSize, 30u + 88u);

    // One byte less than the 30 a header object takes.
    EXPECT_EQ(run(Bytes(29, 0)), ParseFailed);
    // These 34 bytes are long enough for a header, so it is the unknown GUID at offset 0 that
    // fails the parse.
    EXPECT_EQ(run(unknown), ParseFailed);
}

}  // namespace
}  // namespace ASFParserTests
