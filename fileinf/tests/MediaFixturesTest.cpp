// The picture and program-stream handlers on files made by ImageMagick and ffmpeg, side by side
// with what identify and ffprobe read from the same files, and every fixture cut short at each
// 512-byte boundary.

#include "FileInf/FileTypeIdentification.h"

#include "ImageFixtures.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using KxTest::readFile;

// The length is separate from the vector so that the cut test can offer a prefix without copying;
// it must not exceed bytes.size().
std::unique_ptr<FileInformation> identifyBytes(const std::vector<uint8_t>& bytes, size_t length)
{
    return getFileInformation(bytes.data(), length);
}

// FType is what the whole file must be identified as, and the one type besides ftUnknown that a
// cut copy may give.
struct Fixture
{
    const char* FName;
    EFileType FType;
};

// Names are relative to the folder returned for make_media.sh. An entry added here is picked up by
// both the identify comparison and the cut test.
const Fixture kPictures[] = {
    {"bmp-v3.bmp", ftBMP},        {"bmp-v5.bmp", ftBMP},     {"bmp-v3-palette.bmp", ftBMP},
    {"truecolour.pcx", ftPCX},    {"palette.pcx", ftPCX},    {"gradient.png", ftPNG},
    {"palette.png", ftPNG},       {"gradient.gif", ftGIF},   {"gradient.psd", ftPSD},
    {"raw.psd", ftPSD},
};

const Fixture kStreams[] = {
    {"system.mpg", ftMPEG1},
    {"dvd.vob", ftMPEG2},
    {"lowrate.vob", ftMPEG2},
    {"video-only.vob", ftMPEG2},
};

class MediaFixtures : public testing::Test
{
protected:
    // GoogleTest runs this before each test body, so the fixture requirement is checked before the
    // body calls path().
    void SetUp() override { KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_media.sh")); }

    static std::filesystem::path path(const char* name)
    {
        return KxTest::fileinfFixture("make_media.sh").FFolder / name;
    }
};

// Sizes and dimensions as ImageMagick's identify reads them (first frame only: a PSD lists its
// layers as further frames).
TEST_F(MediaFixtures, PicturesAgreeWithIdentify)
{
    for (const Fixture& f : kPictures)
    {
        SCOPED_TRACE(f.FName);
        // The suffix is ImageMagick's frame selector and part of its file argument. It is added
        // before quoting so that the shell does not treat the brackets as a pattern.
        const std::string file = path(f.FName).string() + "[0]";
        const KxTest::CommandResult identify =
            KxTest::runCommand("identify -format '%w %h' " + KxTest::shellQuote(file));
        ASSERT_EQ(identify.FExitCode, 0) << identify.FOutput;
        // Output without numbers leaves both at 0, so a picture with real dimensions then fails
        // the comparison below.
        uint32_t width = 0, height = 0;
        std::istringstream(identify.FOutput) >> width >> height;

        const std::vector<uint8_t> bytes = readFile(path(f.FName));
        const auto info = identifyBytes(bytes, bytes.size());
        EXPECT_EQ(info->getFileType(), f.FType);
        EXPECT_EQ(info->getWidth(), width);
        EXPECT_EQ(info->getHeight(), height);
        // The whole file was handed in, so the size worked out by the handler must end exactly at
        // its last byte.
        EXPECT_EQ(info->getFileSize(), bytes.size());
    }
}

// Bit depths where the formats store one: PNG's bits per sample, BMP's bits per pixel.
TEST_F(MediaFixtures, StoredDepths)
{
    // The PCX rows expect a number of colours, not of bits: 256 is 2^8 and 16777216 is 2^24. The
    // 16 for gradient.png is per sample, not per pixel.
    const std::pair<const char*, uint32_t> cases[] = {
        {"gradient.png", 16}, {"palette.png", 8}, {"bmp-v3.bmp", 24}, {"bmp-v3-palette.bmp", 8},
        {"palette.pcx", 256}, {"truecolour.pcx", 16777216}};
    for (const auto& [name, depth] : cases)
    {
        const std::vector<uint8_t> bytes = readFile(path(name));
        EXPECT_EQ(identifyBytes(bytes, bytes.size())->getBitsPerPixel(), depth) << name;
    }
}

// Collects the values of each key in the order ffprobe lists the streams. The nw=1 option drops
// the section markers, so stream borders are lost: an index into one key's list is no stream
// number, since a key may be absent for some streams.
std::map<std::string, std::vector<std::string>> ffprobeStreams(const std::filesystem::path& file)
{
    const KxTest::CommandResult probe = KxTest::runCommand(
        "ffprobe -v error -show_entries stream=codec_type,width,height,r_frame_rate,sample_rate,bit_rate "
        "-of default=nw=1 " + KxTest::shellQuote(file.string()));
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream lines(probe.FOutput);
    for (std::string line; std::getline(lines, line);)
    {
        // Splits at the first equals sign; a line without one is skipped.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return values;
}

// Turns a fraction such as 30000/1001 into 29.97. A plain 25 leaves the denominator at 1 and gives
// 25, and 0/0 gives 0 instead of a division by zero.
double frameRate(const std::string& fraction)
{
    double numerator = 0, denominator = 1;
    char slash = 0;
    std::istringstream(fraction) >> numerator >> slash >> denominator;
    return denominator ? numerator / denominator : 0;
}

TEST_F(MediaFixtures, ProgramStreamsAgreeWithFFprobe)
{
    KX_REQUIRE_TOOL("ffprobe");
    for (const Fixture& f : kStreams)
    {
        SCOPED_TRACE(f.FName);
        // Not const, because operator[] adds an empty list for a missing key. The reference taken
        // next stays valid through later insertions, as std::map does not move its elements.
        auto probe = ffprobeStreams(path(f.FName));
        const auto& types = probe["codec_type"];
        const auto count = [&](const char* type) { return uint32_t(std::count(types.begin(), types.end(), type)); };

        const std::vector<uint8_t> bytes = readFile(path(f.FName));
        const auto info = identifyBytes(bytes, bytes.size());
        EXPECT_EQ(info->getFileType(), f.FType);
        EXPECT_EQ(info->getVideoChannels(), count("video"));
        EXPECT_EQ(info->getAudioChannels(), count("audio"));
        // Stops the test before [0] would index an empty list.
        ASSERT_FALSE(probe["width"].empty());
        // Compared as decimal text, so an answer of ffprobe that is no number shows up as a
        // mismatch.
        EXPECT_EQ(std::to_string(info->getWidth()), probe["width"][0]);
        EXPECT_EQ(std::to_string(info->getHeight()), probe["height"][0]);
        // The tolerance covers rounded rates: 30000/1001 is 29.97003, while a handler may hold
        // 29.97.
        EXPECT_NEAR(info->getVideoFramesPerSecond(), frameRate(probe["r_frame_rate"][0]), 0.01);
        if (count("audio"))
        {
            ASSERT_FALSE(probe["sample_rate"].empty());
            EXPECT_EQ(std::to_string(info->getAudioFrequency()), probe["sample_rate"][0]);
            // The audio stream's rate is the last bit_rate listed (video comes first).
            EXPECT_EQ(std::to_string(info->getAudioBitRate()), probe["bit_rate"].back());
        }
        else
        {
            // Without audio the attribute has to be absent, not present with the value 0.
            EXPECT_FALSE(info->has(atAudioFrequency));
        }
    }
}

// Every fixture cut at each 512-byte boundary: identification ends, and a cut file is either
// still recognised as its type or not recognised at all.
TEST_F(MediaFixtures, CutAtEveryBlockBoundary)
{
    std::vector<Fixture> all(std::begin(kPictures), std::end(kPictures));
    all.insert(all.end(), std::begin(kStreams), std::end(kStreams));
    for (const Fixture& f : all)
    {
        SCOPED_TRACE(f.FName);
        const std::vector<uint8_t> bytes = readFile(path(f.FName));
        // Neither the empty nor the complete file is tried: 1500 bytes are cut at 512 and 1024.
        for (size_t cut = 512; cut < bytes.size(); cut += 512)
        {
            const EFileType type = identifyBytes(bytes, cut)->getFileType();
            EXPECT_TRUE(type == f.FType || type == ftUnknown) << cut << ": " << type;
        }
    }
}

}  // namespace
