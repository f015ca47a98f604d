// The RIFF and icon parsers on chunks built byte by byte.

#include "FileInf/ICOParser.h"
#include "FileInf/RIFFParser.h"

#include "MemoryView.h"
#include "ParserFixture.h"
#include "RiffBuilder.h"

#include <gtest/gtest.h>

namespace RIFFParserTests
{
namespace
{

using namespace FileInf;
using namespace KxTest::Riff;
using KxTest::ByteBuilder;
using KxTest::MemoryView;

using RIFF = KxTest::ParserFixture<RIFFParser>;

TEST_F(RIFF, FormTypes)
{
    const std::pair<const char*, EFileType> cases[] = {
        {"AVI ", ftAVI}, {"WAVE", ftWAV}, {"RMID", ftRMI}, {"CDR9", ftCDR}, {"CDRA", ftCDR}, {"cdr9", ftRIFF},
        {"ACON", ftANI}, {"WEBP", ftWEBP}, {"DLS ", ftDLS}, {"QLCM", ftQCP}, {"XYZW", ftRIFF}, {"AVI2", ftRIFF},
    };
    for (const auto& [form, type] : cases)
    {
        // A body the walk would refuse (a chunk of size 0): forms without details and the
        // mode without ParseDetails never walk it.
        const Bytes file = riff(form, {Bytes{'j', 'u', 'n', 'k', 0, 0, 0, 0}});
        EXPECT_EQ(run(file, ParseFileType | ParseFileSize), ParseComplete) << form;
        EXPECT_EQ(FParser->FFileType, type) << form;
        EXPECT_EQ(FParser->FFileSize, file.size()) << form;
    }
    // WebP and unknown forms are not walked for details either.
    EXPECT_EQ(run(riff("WEBP", {Bytes{'j', 'u', 'n', 'k', 0, 0, 0, 0}})), ParseComplete);
    EXPECT_EQ(run(riff("XYZW", {Bytes{'j', 'u', 'n', 'k', 0, 0, 0, 0}})), ParseComplete);
    EXPECT_EQ(run(riff("WAVE", {Bytes{'j', 'u', 'n', 'k', 0, 0, 0, 0}})), ParseIncomplete);

    EXPECT_EQ(run(Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), ParseFailed);
    EXPECT_EQ(run(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}), ParseFailed);
}

TEST_F(RIFF, WaveFile)
{
    // The classic 16-byte PCM format chunk: the RIFF size field is 36 + n.
    const Bytes data(1000, 0x11);
    Bytes pcm = waveFormat(1, 2, 44100, 176400);
    pcm.resize(16);
    const Bytes file = riff("WAVE", {chunk("fmt ", pcm), chunk("data", data)});
    ASSERT_EQ(run(file), ParseComplete);
    EXPECT_EQ(FParser->FFileSize, 44u + data.size());
    EXPECT_EQ(FParser->FFileType, ftWAV);
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    EXPECT_EQ(FParser->FAudioBitRate, 1411200u);
}

TEST_F(RIFF, AviHeaderLists)
{
    const Bytes file = riff("AVI ", {list("hdrl", {avih(40000, 100000, 640, 480),
                                                   list("strl", {strh("vids", 1, 25), chunk("strf", Bytes(40, 0))}),
                                                   list("strl", {strh("auds", 1, 44100),
                                                                 chunk("strf", waveFormat(1, 2, 44100, 176400))})}),
                                     list("movi", {chunk("00dc", Bytes(0x101, 0))}), chunk("idx1", Bytes(16, 0))});
    ASSERT_EQ(run(file), ParseComplete);
    EXPECT_EQ(FParser->FFileType, ftAVI);
    EXPECT_FLOAT_EQ(FParser->FFrameRate, 25.0f);
    EXPECT_EQ(FParser->FBitRate, 800000u);
    EXPECT_EQ(FParser->FWidth, 640u);
    EXPECT_EQ(FParser->FHeight, 480u);
    EXPECT_EQ(FParser->FAudioSampleRate, 44100u);
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    EXPECT_EQ(FParser->FAudioBitRate, 1411200u);
    EXPECT_EQ(FParser->FStreamType, "auds");
}

TEST_F(RIFF, MpegAudioStreamFormat)
{
    // MPEG wave format: the head bit rate at chunk offset 28 when set, else the average
    // bytes per second; the sample rate at offset 12 is never taken for a bit rate.
    const auto strf = [](uint32_t headBitRate) {
        ByteBuilder b;
        b.bytes(waveFormat(0x50, 2, 48000, 24000)).le16(2).le32(headBitRate).fill(16);
        return chunk("strf", b);
    };
    for (const auto& [head, expected] : {std::pair{192000u, 192000u}, std::pair{0u, 192000u}, std::pair{128000u, 128000u}})
    {
        const Bytes file = riff("AVI ", {list("hdrl", {list("strl", {strh("auds", 1152, 48000), strf(head)})})});
        ASSERT_EQ(run(file), ParseComplete);
        EXPECT_EQ(FParser->FAudioBitRate, expected) << head;
        EXPECT_EQ(FParser->FAudioSampleRate, 41u);  // rate / scale, integer division
    }
}

TEST_F(RIFF, ChunkWalk)
{
    // An odd chunk is followed by the next one after its pad byte.
    const Bytes odd = riff("WAVE", {chunk("junk", Bytes(5, 1)), chunk("fmt ", waveFormat(1, 1, 8000, 16000))});
    ASSERT_EQ(run(odd), ParseComplete);
    EXPECT_EQ(FParser->FAudioChannels, 1u);

    // A chunk of size 0 ends the walk; what was found before stays.
    ByteBuilder zero;
    zero.bytes(chunk("fmt ", waveFormat(1, 2, 8000, 32000))).text("data").le32(0).fill(8);
    const Bytes withZero = riff("WAVE", {zero});
    EXPECT_EQ(run(withZero), ParseIncomplete);
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    EXPECT_EQ(FParser->FFileSize, withZero.size());

    // A chunk header that ends exactly at the walk's end is still read.
    ByteBuilder last;
    last.text("RIFF").le32(4 + 8).text("WAVE").text("abcd").le32(0);
    EXPECT_EQ(run(last), ParseIncomplete);

    // A file cut inside the walk: unreadable chunk header.
    Bytes cut = riff("WAVE", {chunk("fmt ", waveFormat(1, 2, 8000, 32000)), chunk("data", Bytes(100, 0))});
    cut.resize(cut.size() - 100 - 8 + 4);
    EXPECT_EQ(run(cut), ParseIncomplete);
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    // A record cut short fails the run.
    Bytes cutRecord = riff("WAVE", {chunk("fmt ", waveFormat(1, 2, 8000, 32000))});
    cutRecord.resize(30);
    EXPECT_EQ(run(cutRecord), ParseFailed);
}

TEST_F(RIFF, DeepListsAreSteppedOver)
{
    // Lists nested 100 deep with a format chunk at the bottom, then one at the top level.
    Bytes inner = chunk("fmt ", waveFormat(1, 6, 8000, 1000));
    for (int i = 0; i < 100; ++i)
        inner = list("deep", {inner});
    const Bytes file = riff("WAVE", {inner, chunk("fmt ", waveFormat(1, 2, 8000, 2000))});
    ASSERT_EQ(run(file), ParseComplete);
    EXPECT_EQ(FParser->FAudioChannels, 2u);
    EXPECT_EQ(FParser->FAudioBitRate, 16000u);

    Bytes shallow = chunk("fmt ", waveFormat(1, 6, 8000, 1000));
    for (uint32_t i = 0; i < RIFFParser::kMaxListDepth; ++i)
        shallow = list("deep", {shallow});
    ASSERT_EQ(run(riff("WAVE", {shallow})), ParseComplete);
    EXPECT_EQ(FParser->FAudioChannels, 6u);
}

TEST_F(RIFF, AnimatedCursorTakesItsLargestIcon)
{
    const Bytes file = riff("ACON", {chunk("anih", Bytes(36, 0)),
                                     list("fram", {chunk("icon", icon(2, {{32, 32}})), chunk("icon", icon(2, {{48, 16}})),
                                                   chunk("icon", Bytes(20, 0x55))})});
    ASSERT_EQ(run(file), ParseComplete);
    EXPECT_EQ(FParser->FFileType, ftANI);
    EXPECT_EQ(FParser->FWidth, 48u);
    EXPECT_EQ(FParser->FHeight, 32u);
}

TEST(ICOParser, Directories)
{
    struct Case
    {
        const char* FName;
        Bytes FFile;
        EParseResult FResult;
        EFileType FType;
        uint64_t FSize;
        uint32_t FWidth, FHeight;
    };
    Bytes intoDirectory = icon(1, {{16, 16}, {32, 32}});
    intoDirectory[6 + 12] = 10;  // first image offset inside the directory
    Bytes badReserved = icon(1, {{16, 16}});
    badReserved[6 + 3] = 7;
    Bytes cutDirectory = icon(1, {{16, 16}, {32, 32}});
    cutDirectory.resize(6 + 20);
    const Case cases[] = {
        {"cursor 32x32", icon(2, {{32, 32}}, 744), ParseComplete, ftCUR, 766, 32, 32},
        {"icon with a 256 entry", icon(1, {{16, 16}, {0, 0}, {48, 48}}), ParseComplete, ftICO, 54 + 120, 256, 256},
        {"reserved 255", [] { Bytes b = icon(1, {{16, 8}}); b[6 + 3] = 255; return b; }(), ParseComplete, ftICO, 62, 16, 8},
        {"offset inside the directory", intoDirectory, ParseFailed, ftICO, 0, 0, 0},
        {"bad entry reserved byte", badReserved, ParseFailed, ftICO, 0, 0, 0},
        {"type 3", [] { Bytes b = icon(1, {{16, 16}}); b[2] = 3; return b; }(), ParseFailed, ftNotDetermined, 0, 0, 0},
        {"reserved word", [] { Bytes b = icon(1, {{16, 16}}); b[1] = 1; return b; }(), ParseFailed, ftNotDetermined, 0, 0, 0},
        {"directory cut short", cutDirectory, ParseFailed, ftICO, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        MemoryView view(c.FFile, 1);
        ICOParser parser(&view, 0, ~uint64_t(0));
        EXPECT_EQ(parser.run(ParseDetails), c.FResult) << c.FName;
        if (c.FResult != ParseComplete)
            continue;
        EXPECT_EQ(parser.FFileType, c.FType) << c.FName;
        EXPECT_EQ(parser.FFileSize, c.FSize) << c.FName;
        EXPECT_EQ(parser.FWidth, c.FWidth) << c.FName;
        EXPECT_EQ(parser.FHeight, c.FHeight) << c.FName;
    }
}

}  // namespace
}  // namespace RIFFParserTests
