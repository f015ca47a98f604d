#include "FileInf/MPEGPSParser.h"

#include "FileInf/FileTypeIdentification.h"
#include "MemoryView.h"
#include "MpegStreamBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::MemoryView;
using KxTest::MpegStreamBuilder;

constexpr EParseFlags kHandlerMode = ParseDetails | ParseFileType;
constexpr EParseFlags kFullMode = ParseDetails | ParseFileType | ParseFileSize;

std::vector<uint8_t> mpeg2Audio(uint32_t bitRateIndex = 14) { return MpegStreamBuilder::audioFrame(1, 2, bitRateIndex, 1); }

// Three packs, each with a video and an audio packet; the first ones carry the headers.
MpegStreamBuilder threePacks(bool mpeg2, uint32_t videoBitRate = 20000)
{
    MpegStreamBuilder b(mpeg2);
    b.pack().systemHeader().packet(0xE0, MpegStreamBuilder::sequenceHeader(320, 240, 3, videoBitRate))
        .packet(0xC0, mpeg2Audio());
    b.pack().packet(0xE0, std::vector<uint8_t>(100, 0x11)).packet(0xC0, std::vector<uint8_t>(50, 0x22));
    b.pack().packet(0xE0, std::vector<uint8_t>(100, 0x11)).packet(0xBE, std::vector<uint8_t>(30, 0xFF));
    return b;
}

struct Run
{
    EParseResult FResult;
    uint64_t FFileSize;
};

TEST(MPEGPSParser, StreamWithEndCodeIsCompleteUpToTheEndCode)
{
    for (bool mpeg2 : {false, true})
    {
        MpegStreamBuilder b = threePacks(mpeg2);
        b.endCode();
        const uint64_t end = b.FBytes.size();
        b.raw(std::vector<uint8_t>(700, 0x00));
        MemoryView view(b.FBytes);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kFullMode), ParseComplete) << mpeg2;
        EXPECT_EQ(parser.FFileSize, end);
        EXPECT_EQ(parser.FFileType, mpeg2 ? ftMPEG2 : ftMPEG1);
        EXPECT_EQ(parser.FWidth, 320u);
        EXPECT_EQ(parser.FHeight, 240u);
        EXPECT_FLOAT_EQ(parser.FFrameRate, 25.0f);
        EXPECT_EQ(parser.FVideoBitRate, 8000000);
        EXPECT_EQ(parser.FAudioBitRate, 384000u);
        EXPECT_EQ(parser.FAudioSampleRate, 48000u);
        EXPECT_EQ(parser.FMuxRate, 10080000u);
        EXPECT_EQ(parser.FVideoStreams, 1u);
        EXPECT_EQ(parser.FAudioStreams, 1u);
        EXPECT_EQ(parser.FStreamPackets.at(0xE0), 3u);
        EXPECT_EQ(parser.FStreamPackets.at(0xBE), 1u);
    }
}

// Device data after a stream without end code: the walk stops at the first value that is no
// packet, and the size is the end of the last complete packet.
TEST(MPEGPSParser, JunkAfterTheLastPackEndsIncomplete)
{
    MpegStreamBuilder b = threePacks(false);
    const uint64_t end = b.FBytes.size();
    b.raw({0x12, 0x34, 0x56, 0x78});
    b.raw(std::vector<uint8_t>(600, 0xAB));
    MemoryView view(b.FBytes);
    MPEGPSParser parser(&view);
    EXPECT_EQ(parser.run(kFullMode), ParseIncomplete);
    EXPECT_EQ(parser.FFileSize, end);
}

// Writers commonly leave out the end code: a stream that stops after whole packets is still
// an MPEG stream. One that stops inside its first pack is not.
TEST(MPEGPSParser, DataEndingAfterWholePacketsIsIncomplete)
{
    MpegStreamBuilder b = threePacks(true);
    const uint64_t end = b.FBytes.size();
    {
        MemoryView view(b.FBytes, 1);  // no block padding behind the data
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseIncomplete);
        EXPECT_EQ(parser.FFileSize, end);
        EXPECT_EQ(parser.FWidth, 320u);
        EXPECT_EQ(parser.FAudioStreams, 1u);
    }
    {
        // The last packet claims more bytes than there are.
        std::vector<uint8_t> cut(b.FBytes.begin(), b.FBytes.end() - 10);
        MemoryView view(cut, 1);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseIncomplete);
        EXPECT_LT(parser.FFileSize, cut.size());
    }
    {
        std::vector<uint8_t> cut(b.FBytes.begin(), b.FBytes.begin() + 14);
        MemoryView view(cut, 1);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseFailed);
    }
}

TEST(MPEGPSParser, NoPackAtTheStartFails)
{
    MpegStreamBuilder b = threePacks(false);
    b.FBytes[3] = 0xB3;
    MemoryView view(b.FBytes);
    MPEGPSParser parser(&view);
    EXPECT_EQ(parser.run(kFullMode), ParseFailed);
}

TEST(MPEGPSParser, PackLimitWithoutTheFullWalk)
{
    MpegStreamBuilder b(false);
    uint64_t endOf500 = 0;
    for (int i = 0; i < 600; ++i)
    {
        b.pack().packet(0xE0, std::vector<uint8_t>(20, 0x11));
        if (i == 499)
            endOf500 = b.FBytes.size();
    }
    b.endCode();
    MemoryView view(b.FBytes);
    {
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(ParseFileType | ParseFileSize), ParseComplete);
        EXPECT_EQ(parser.FFileSize, b.FBytes.size());
    }
    {
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseComplete);
        EXPECT_EQ(parser.FFileSize, endOf500);
    }
}

TEST(MPEGPSParser, CamcorderTextInTheFirst128BodyBytes)
{
    struct Case
    {
        size_t FTextOffset;
        EParseFlags FMode;
        EFileType FType;
    };
    const Case cases[] = {
        {0, kHandlerMode, ftMOD},
        {123, kHandlerMode, ftMOD},
        {124, kHandlerMode, ftMPEG2},  // runs past byte 128
        {200, kHandlerMode, ftMPEG2},
        {10, ParseDetails, ftMPEG2},   // the type is not asked for
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> body(300, 0x00);
        std::memcpy(body.data() + c.FTextOffset, "CANON", 5);
        MpegStreamBuilder b(true);
        b.pack().packet(0xBF, body).endCode();
        MemoryView view(b.FBytes);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(c.FMode), ParseComplete);
        EXPECT_EQ(parser.FFileType, c.FType) << c.FTextOffset;
    }
}

TEST(MPEGPSParser, FrameRateCodes)
{
    const std::pair<uint32_t, float> cases[] = {{1, 23.976f}, {4, 29.97f}, {8, 60.0f}, {9, 0.0f}, {0, 0.0f}};
    for (const auto& [code, rate] : cases)
    {
        MpegStreamBuilder b(false);
        b.pack().packet(0xE0, MpegStreamBuilder::sequenceHeader(64, 48, code, 5000)).endCode();
        MemoryView view(b.FBytes);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseComplete);
        EXPECT_FLOAT_EQ(parser.FFrameRate, rate) << code;
    }
}

// A variable-rate sequence header: the video gets what the audio leaves of the mux rate.
TEST(MPEGPSParser, VariableVideoRateIsMuxRateLessAudio)
{
    MpegStreamBuilder b(false);
    b.pack(10080000)
        .packet(0xE0, MpegStreamBuilder::sequenceHeader(64, 48, 3, 0x3FFFF))
        .packet(0xC0, MpegStreamBuilder::audioFrame(1, 2, 11, 1))  // 224 kbit/s
        .endCode();
    MemoryView view(b.FBytes);
    MPEGPSParser parser(&view);
    EXPECT_EQ(parser.run(kHandlerMode), ParseComplete);
    EXPECT_EQ(parser.FAudioBitRate, 224000u);
    EXPECT_EQ(parser.FVideoBitRate, 9856000);
}

// The ID bit of the audio frame header picks MPEG-1 audio or the lower sampling frequencies,
// whatever the system layer.
TEST(MPEGPSParser, AudioTablesFollowTheFrameHeaderIdBit)
{
    struct Case
    {
        bool FMPEG2System;
        uint32_t FId, FLayer, FBitRateIndex, FSamplingIndex;
        uint32_t FBitRate, FSampleRate;
    };
    const Case cases[] = {
        {false, 1, 2, 14, 0, 384000, 44100},  // layer II
        {true, 1, 2, 14, 2, 384000, 32000},
        {true, 1, 3, 14, 1, 448000, 48000},   // layer I
        {true, 1, 1, 9, 1, 128000, 48000},    // layer III
        {true, 0, 2, 8, 1, 64000, 24000},     // MPEG-2 audio, layer II
        {true, 0, 3, 8, 0, 128000, 22050},    // MPEG-2 audio, layer I
        {false, 0, 1, 14, 2, 160000, 16000},  // MPEG-2 audio in an MPEG-1 system stream
        {true, 1, 2, 15, 3, 0, 0},            // invalid indexes give nothing
    };
    for (const Case& c : cases)
    {
        MpegStreamBuilder b(c.FMPEG2System);
        b.pack().packet(0xC0, MpegStreamBuilder::audioFrame(c.FId, c.FLayer, c.FBitRateIndex, c.FSamplingIndex))
            .endCode();
        MemoryView view(b.FBytes);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseComplete);
        EXPECT_EQ(parser.FAudioBitRate, c.FBitRate) << c.FId << " " << c.FLayer << " " << c.FBitRateIndex;
        EXPECT_EQ(parser.FAudioSampleRate, c.FSampleRate);
    }
}

// A first packet whose payload is no frame or sequence header, or an unknown start code,
// ends the walk after the last complete packet.
TEST(MPEGPSParser, UnhandledPacketsEndTheWalk)
{
    const std::vector<uint8_t> noAudio(40, 0x12);
    std::vector<uint8_t> layerZero = MpegStreamBuilder::audioFrame(1, 0, 1, 1);
    std::vector<uint8_t> otherStartCode = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x00, 0x00, 0x00};
    otherStartCode.resize(40, 0x00);
    const std::pair<uint8_t, std::vector<uint8_t>> cases[] = {
        {0xC0, noAudio}, {0xC0, layerZero}, {0xE1, otherStartCode}, {0xB0, {}}};
    for (const auto& [id, payload] : cases)
    {
        MpegStreamBuilder b(false);
        b.pack().packet(0xE0, std::vector<uint8_t>(20, 0x11));
        const uint64_t end = b.FBytes.size();
        b.packet(id, payload).endCode();
        MemoryView view(b.FBytes);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseIncomplete) << int(id);
        EXPECT_EQ(parser.FFileSize, end);
        EXPECT_EQ(parser.FVideoStreams, id == 0xE1 ? 2u : 1u);  // what was seen is still counted
    }
}

TEST(MPEGPSParser, ProgramStreamsBackToBackWithFill)
{
    MpegStreamBuilder b = threePacks(false);
    b.endCode();
    b.raw(std::vector<uint8_t>(300, 0xFF));
    MpegStreamBuilder second = threePacks(true);
    second.endCode();
    b.raw(second.FBytes);
    const uint64_t end = b.FBytes.size();
    b.raw(std::vector<uint8_t>(100, 0x00));
    MemoryView view(b.FBytes);
    {
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kFullMode), ParseComplete);
        EXPECT_EQ(parser.FFileSize, end);
    }
    {
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kHandlerMode), ParseComplete);
        EXPECT_EQ(parser.FFileSize, end - second.FBytes.size() - 300);
    }
}

// The handler's record: the overall rate becomes video plus audio when both are known.
TEST(FileTypeMPEG, RecordFromTheParser)
{
    MpegStreamBuilder b(true);
    b.pack(10080000)
        .systemHeader()
        .packet(0xE0, MpegStreamBuilder::sequenceHeader(720, 576, 3, 20000))  // 8,000,000 bit/s
        .packet(0xC0, MpegStreamBuilder::audioFrame(1, 2, 14, 1))            // 384,000 bit/s
        .packet(0xC1, MpegStreamBuilder::audioFrame(1, 2, 10, 1))
        .endCode();
    MemoryView view(b.FBytes);
    const auto info = identifyFileType(view, b.FBytes.size());
    EXPECT_EQ(info->getFileType(), ftMPEG2);
    EXPECT_EQ(info->getWidth(), 720u);
    EXPECT_EQ(info->getHeight(), 576u);
    EXPECT_EQ(info->getBitRate(), 8384000u);
    EXPECT_EQ(info->getVideoBitRate(), 8000000u);
    EXPECT_EQ(info->getAudioBitRate(), 384000u);
    EXPECT_EQ(info->getAudioFrequency(), 48000u);
    EXPECT_EQ(info->getVideoChannels(), 1u);
    EXPECT_EQ(info->getAudioChannels(), 2u);
    EXPECT_FLOAT_EQ(info->getVideoFramesPerSecond(), 25.0f);
}

// Without audio, the mux rate stays the overall rate and absent values stay absent.
TEST(FileTypeMPEG, OnlyKnownValuesAreSet)
{
    MpegStreamBuilder b(false);
    b.pack(2000000).packet(0xE0, MpegStreamBuilder::sequenceHeader(0, 0, 9, 0x3FFFF)).endCode();
    MemoryView view(b.FBytes);
    const auto info = identifyFileType(view, b.FBytes.size());
    EXPECT_EQ(info->getFileType(), ftMPEG1);
    EXPECT_EQ(info->getBitRate(), 2000000u);
    EXPECT_FALSE(info->has(atWidth));
    EXPECT_FALSE(info->has(atVideoBitRate));
    EXPECT_FALSE(info->has(atVideoFramesPerSecond));
    EXPECT_FALSE(info->has(atAudioChannels));
    EXPECT_FALSE(info->has(atAudioFrequency));
}

}  // namespace

// Zero bytes may stand before any start code, and wiped space after a stream is one long run
// of them: the walk crosses a run in spans, not a read per byte, and lands where stepping one
// byte at a time would.
TEST(MPEGPSParser, ZeroRunsBeforeStartCodes)
{
    for (const size_t zeros : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{7}, size_t{70000}})
    {
        MpegStreamBuilder b(true);
        b.pack().packet(0xE0, std::vector<uint8_t>(100, 0x11));
        b.raw(std::vector<uint8_t>(zeros, 0x00));
        b.pack().packet(0xE0, std::vector<uint8_t>(100, 0x11));
        b.endCode();
        MemoryView view(b.FBytes, 1);
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kFullMode), ParseComplete) << zeros;
        EXPECT_EQ(parser.FFileSize, b.FBytes.size()) << zeros;
        EXPECT_EQ(parser.FStreamPackets.at(0xE0), 2u) << zeros;
        EXPECT_LT(view.FRequests, 100) << zeros;
    }

    for (const bool unreadableTail : {false, true})
    {
        MpegStreamBuilder b(false);
        b.pack().packet(0xE0, std::vector<uint8_t>(100, 0x11));
        const uint64_t end = b.FBytes.size();
        b.raw(std::vector<uint8_t>(1 << 20, 0x00));
        MemoryView view(b.FBytes, 1);
        if (unreadableTail)
            view.makeUnreadable(b.FBytes.size() - 512, b.FBytes.size());
        MPEGPSParser parser(&view);
        EXPECT_EQ(parser.run(kFullMode), ParseIncomplete) << unreadableTail;
        EXPECT_EQ(parser.FFileSize, end) << unreadableTail;
        // Far fewer reads than bytes in the run (a bad span is retried byte by byte).
        EXPECT_LT(view.FRequests, 10000) << unreadableTail;
    }
}
