// The AMR, DSS and IFF parsers and the MIDI handler on files built byte by byte.

#include "FileInf/AIFFParser.h"
#include "FileInf/AMRParser.h"
#include "FileInf/DSSParser.h"
#include "FileInf/FileTypeIdentification.h"

#include "AudioBytes.h"
#include "TimeZone.h"
#include "Utils/Time.h"

#include <gtest/gtest.h>

#include <cstring>

// A named namespace: the test sources are compiled in batches.
namespace SpeechAndIFFParsersTests
{

using namespace FileInf;
using namespace KxTest;
using KxTest::operator+;  // not the one of another test source in the same batch
using KxTest::operator+=;

/// An AMR frame of the type, quality bit set.
Bytes amrFrame(uint8_t type)
{
    static const uint8_t kSpeechBytes[] = {12, 13, 15, 17, 19, 20, 26, 31, 5};
    Bytes frame{uint8_t((type << 3) | 0x04)};
    frame.resize(1 + kSpeechBytes[type], 0x5A);
    return frame;
}

const Bytes kAMRSignature = text("#!AMR\n");

TEST(AMRParser, FrameWalk)
{
    const Parsed<AMRParser> short99(kAMRSignature + repeat(amrFrame(7), 99) + Bytes{0x00}, kAll);
    EXPECT_EQ(short99.FResult, ParseComplete);
    EXPECT_EQ(short99->FFileSize, 6u + 99 * 32);
    EXPECT_EQ(short99->FBitRate, 0u);
    EXPECT_EQ(short99->FDuration, 0.0f);

    const Parsed<AMRParser> hundred(kAMRSignature + repeat(amrFrame(7), 100) + Bytes{0x3C & ~0x04}, kAll);
    EXPECT_EQ(hundred->FBitRate, 12200u);
    EXPECT_FLOAT_EQ(hundred->FDuration, 2.0f);
    EXPECT_EQ(hundred->FFileSize, 6u + 100 * 32);  // the byte without its quality bit ends it

    // Two hours of 12.2 kbit/s speech: bits x 50 passes 2^32.
    Bytes longSpeech = kAMRSignature;
    longSpeech.resize(6 + 360000 * 32, 0x5A);
    for (size_t p = 6; p < longSpeech.size(); p += 32)
        longSpeech[p] = amrFrame(7)[0];
    const Parsed<AMRParser> twoHours(longSpeech, kAll);
    EXPECT_EQ(twoHours.FResult, ParseComplete);
    EXPECT_EQ(twoHours->FBitRate, 12200u);
    EXPECT_FLOAT_EQ(twoHours->FDuration, 7200.0f);

    // Data that ends after a whole frame (a work file of whole 512-byte blocks) ends the file;
    // a frame cut short fails it.
    const Bytes blocks = kAMRSignature + repeat(amrFrame(8), 101);  // 6 + 101 x 6 = 612
    EXPECT_EQ(Parsed<AMRParser>(Bytes(blocks.begin(), blocks.begin() + 612), kAll)->FFileSize, 612u);
    EXPECT_EQ(Parsed<AMRParser>(Bytes(blocks.begin(), blocks.begin() + 610), kAll).FResult, ParseFailed);
}

/// A DSS or DS2 file: header block with version and date, length block, audio blocks from
/// audioAt whose bytes 3 to 5 are mark (the first byte of the first block 15).
Bytes dss(uint16_t version, const char* date, uint32_t milliseconds, uint64_t audioAt, size_t blocks,
          const Bytes& mark = {1, 2, 3})
{
    Bytes file = Bytes{uint8_t(version + 1)} + text(version == 2 ? "ds2" : "dss") + le16(version);
    file.resize(38, 0);
    file += text(date);
    file.resize(512, 0);
    file += le32(milliseconds);
    file.resize(audioAt, 0);
    for (size_t i = 0; i < blocks; ++i)
    {
        Bytes block(512, 0x44);
        block[0] = i == 0 ? 15 : 0;
        std::copy(mark.begin(), mark.end(), block.begin() + 3);
        file += block;
    }
    return file;
}

TEST(DSSParser, HeaderAndBlocks)
{
    ScopedTimeZone berlin("Europe/Berlin");
    const Parsed<DSSParser> file(dss(1, "190305143000", 10000, 1024, 20) + dss(1, "000000000000", 0, 1024, 1, {9, 9, 9}),
                                 kAll);
    EXPECT_EQ(file.FResult, ParseComplete);
    EXPECT_EQ(file->FFileType, ftDSS);
    EXPECT_EQ(file->FFileSize, 1024u + 20 * 512);
    EXPECT_FLOAT_EQ(file->FDuration, 10.0f);
    EXPECT_EQ(file->FBitRate, 20u * 512 * 8 / 10);
    EXPECT_EQ(Utils::Time::fromUnixTimeUS(file->FDate).formatLocal(true, false), "2019/03/05 14:30:00");

    const Parsed<DSSParser> ds2(dss(2, "190305143000", 50, 1536, 3), kAll);
    EXPECT_EQ(ds2->FFileType, ftDS2);
    EXPECT_EQ(ds2->FFileSize, 1536u + 3 * 512);
    EXPECT_EQ(ds2->FBitRate, 0u);  // 0.05 s says nothing

    EXPECT_EQ(Parsed<DSSParser>(dss(3, "190305143000", 1000, 1024, 3), kAll).FResult, ParseFailed);
    Bytes noAudio = dss(1, "190305143000", 1000, 1024, 3);
    noAudio[1024] = 14;
    EXPECT_EQ(Parsed<DSSParser>(noAudio, kAll).FResult, ParseFailed);

    // The handler shows the date in UTC.
    const Bytes bytes = dss(1, "190305143000", 10000, 1024, 4);
    const auto info = getFileInformation(bytes.data(), bytes.size());
    EXPECT_EQ(info->getFileType(), ftDSS);
    EXPECT_EQ(info->getTimeStamp(), "2019/03/05 13:30:00");
    EXPECT_FLOAT_EQ(info->getDuration(), 10.0f);
}

/// An 80-bit extended value: sign and exponent, then the 64-bit mantissa.
Bytes extended(uint16_t signAndExponent, uint64_t mantissa)
{
    Bytes out = be16(signAndExponent) + Bytes(8, 0);
    Utils::toBigEndian64(mantissa, out.data() + 2);
    return out;
}

Bytes iffChunk(const std::string& id, const Bytes& body)
{
    Bytes chunk = text(id) + be32(uint32_t(body.size())) + body;
    if (body.size() & 1)
        chunk.push_back(0);
    return chunk;
}

Bytes common(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate)
{
    return iffChunk("COMM", be16(channels) + be32(frames) + be16(bits) + rate);
}

Bytes form(const std::string& type, const Bytes& chunks)
{
    return text("FORM") + be32(uint32_t(4 + chunks.size())) + text(type) + chunks;
}

const Bytes kRate44100 = extended(0x400E, 0xAC44000000000000ull);

TEST(AIFFParser, FormsAndChunks)
{
    // A 7-byte AUTH chunk and its pad byte before COMM.
    const Bytes cd = form("AIFF", iffChunk("AUTH", text("Author!")) + common(2, 441000, 16, kRate44100) +
                                      iffChunk("(c) ", text("2024")) + iffChunk("SSND", Bytes(16, 0)));
    const Parsed<AIFFParser> aiff(cd, kAll);
    EXPECT_EQ(aiff.FResult, ParseComplete);
    EXPECT_EQ(aiff->FFileType, ftAIFF);
    EXPECT_EQ(aiff->FFileSize, cd.size());
    EXPECT_EQ(aiff->FSampleRate, 44100u);
    EXPECT_EQ(aiff->FChannels, 2u);
    EXPECT_FLOAT_EQ(aiff->FDuration, 10.0f);
    EXPECT_EQ(aiff->FBitRate, 1411200u);
    EXPECT_EQ(aiff->FAuthor, "Author!");
    EXPECT_EQ(aiff->FCopyright, "2024");

    struct Case
    {
        const char* FType;
        EParseResult FResult;
        EFileType FFileType;
    };
    const Case types[] = {{"AIFC", ParseComplete, ftAIFC}, {"8SVX", ParseComplete, ft8SVX},
                          {"16SV", ParseComplete, ft16SV}, {"ILBM", ParseComplete, ftILBM},
                          {"ANIM", ParseComplete, ftANIM}, {"CDX1", ParseComplete, ftIFF},
                          {"AB C", ParseComplete, ftIFF},  {"Aiff", ParseFailed, ftIFF}};
    for (const Case& c : types)
    {
        const Parsed<AIFFParser> iff(form(c.FType, {}), kAll);
        EXPECT_EQ(iff.FResult, c.FResult) << c.FType;
        if (c.FResult != ParseFailed)
        {
            EXPECT_EQ(iff->FFileType, c.FFileType) << c.FType;
        }
    }

    // Without details only the FORM header is read: its size, whatever the data holds.
    const Bytes cut = Bytes(cd.begin(), cd.begin() + 30);
    const Parsed<AIFFParser> recognised(cut, ParseFileType | ParseFileSize);
    EXPECT_EQ(recognised.FResult, ParseComplete);
    EXPECT_EQ(recognised->FFileSize, cd.size());
    EXPECT_EQ(Parsed<AIFFParser>(cut, kAll).FResult, ParseIncomplete);
}

// Sample rates that are no rate leave rate, duration and bit rate 0; long recordings keep
// their bit rate (the product passes 2^32 after 50 minutes of CD audio).
TEST(AIFFParser, SampleRates)
{
    struct Case
    {
        const char* FWhat;
        Bytes FRate;
        uint32_t FFrames;
        uint32_t FSampleRate;
        uint32_t FBitRate;
    };
    const Case cases[] = {
        {"44100, three hours", kRate44100, 44100u * 10800, 44100, 1411200},
        {"exponent 0x7FFF", extended(0x7FFF, 0x8000000000000000ull), 1000, 0, 0},
        {"NaN", extended(0x7FFF, 0xC000000000000000ull), 1000, 0, 0},
        {"0.5 Hz", extended(0x3FFE, 0x8000000000000000ull), 1000, 0, 0},
        {"2^32 Hz", extended(0x401F, 0x8000000000000000ull), 1000, 0, 0},
        {"2^32 - 1 Hz, one frame", extended(0x401E, 0xFFFFFFFF00000000ull), 1, UINT32_MAX, UINT32_MAX},
        {"negative", extended(0xC00E, 0xAC44000000000000ull), 1000, 0, 0},
    };
    for (const Case& c : cases)
    {
        const Parsed<AIFFParser> aiff(form("AIFF", common(2, c.FFrames, 16, c.FRate)), kAll);
        EXPECT_EQ(aiff.FResult, ParseComplete) << c.FWhat;
        EXPECT_EQ(aiff->FSampleRate, c.FSampleRate) << c.FWhat;
        EXPECT_EQ(aiff->FBitRate, c.FBitRate) << c.FWhat;
        if (!c.FSampleRate)
        {
            EXPECT_EQ(aiff->FDuration, 0.0f) << c.FWhat;
        }
    }
}

Bytes midiHeader(uint16_t tracks) { return text("MThd") + be32(6) + be16(1) + be16(tracks) + be16(96); }
Bytes midiTrack(size_t length) { return text("MTrk") + be32(uint32_t(length)) + Bytes(length, 0x90); }

TEST(FileTypeMID, TrackChunks)
{
    const Bytes three = midiHeader(3) + midiTrack(20) + midiTrack(30) + midiTrack(40) + Bytes(100, 0);
    const auto info = getFileInformation(three.data(), three.size());
    EXPECT_EQ(info->getFileType(), ftMID);
    EXPECT_EQ(info->getAudioChannels(), 3u);
    EXPECT_EQ(info->getByteOrder(), MSB);
    EXPECT_EQ(info->getEstimatedFileSize(), 14u + 28 + 38 + 48);

    // The second chunk is no track: the size ends at its start.
    const Bytes broken = midiHeader(3) + midiTrack(20) + text("JUNK") + be32(4) + Bytes(60, 0);
    const auto partial = getFileInformation(broken.data(), broken.size());
    EXPECT_EQ(partial->getAudioChannels(), 3u);
    EXPECT_EQ(partial->getEstimatedFileSize(), 14u + 28);

    // A track count past the chunks the file holds: the size ends after the last one.
    const Bytes missing = midiHeader(5) + midiTrack(20);
    EXPECT_EQ(getFileInformation(missing.data(), missing.size())->getEstimatedFileSize(), 14u + 28);
}

}  // namespace SpeechAndIFFParsersTests
