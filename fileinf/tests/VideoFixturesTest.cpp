// The video-container, icon and camera-video handlers on files made by ffmpeg, ImageMagick and
// cwebp, side by side with what ffprobe and exiftool read from the same files, and every
// fixture cut short at each 512-byte boundary. Local times are compared in Europe/Berlin.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/QTParserNew.h"
#include "Utils/SubsetDataView.h"

#include "ImageFixtures.h"
#include "MemoryView.h"
#include "ProbeTools.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace VideoFixturesTests
{
namespace
{

using namespace FileInf;
using KxTest::readFile;

struct Fixture
{
    const char* FName;
    EFileType FType;
};

// Types as the brand and track rules decide them: the PSP file carries "isom" among its
// brands, which comes before its "MSNV"; an M4A from the iPod muxer is "M4A " in capitals and
// becomes M4A through its audio-only track.
const Fixture kMovies[] = {
    {"plain.mp4", ftMP4},        {"faststart.mp4", ftMP4},   {"movie.mov", ftMOV},
    {"clip.3gp", ft3GP},         {"clip.3g2", ft3G2},        {"audio.m4a", ftM4A},
    {"audio-only.mp4", ftM4A},   {"video-only.mp4", ftM4V},  {"fragmented.mp4", ftMP4},
    {"isom.mp4", ftMP4},         {"brand-3gp4.mp4", ft3GP},  {"k3g1.mp4", ftSKM},
    {"msnv.mp4", ftMP4},         {"created.mp4", ftMP4},
};

// The other containers, icons and pictures, with the type each must get.
const Fixture kOthers[] = {
    {"clip.avi", ftAVI},      {"tone.wav", ftWAV},     {"clip.wmv", ftWMV},       {"clip.asf", ftWMV},
    {"song.wma", ftWMA},      {"clip.flv", ftFLV},     {"clip-aac.flv", ftFLV},   {"op1a.mxf", ftMXF},
    {"opatom.mxf", ftMXF},    {"clip.ts", ftMTS},      {"clip.m2ts", ftMTS},      {"icon.ico", ftICO},
    {"cursor.cur", ftCUR},    {"picture.webp", ftWEBP},
};

class VideoFixtures : public testing::Test
{
protected:
    void SetUp() override
    {
        KX_REQUIRE_TOOL("ffprobe");
        KX_REQUIRE_TOOL("exiftool");
        KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_video.sh"));
    }

    static std::filesystem::path path(const char* name)
    {
        return KxTest::fileinfFixture("make_video.sh").FFolder / name;
    }
    static std::unique_ptr<FileInformation> identifyFile(const char* name)
    {
        const std::vector<uint8_t> bytes = readFile(path(name));
        return getFileInformation(bytes.data(), bytes.size());
    }
};

std::set<std::string> brandSet(const std::string& list)
{
    std::set<std::string> brands;
    std::istringstream in(list);
    for (std::string brand; std::getline(in, brand, ',');)
    {
        brand.erase(0, brand.find_first_not_of(' '));
        brand.erase(brand.find_last_not_of(' ') + 1);
        brands.insert(brand);
    }
    return brands;
}

std::string trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST_F(VideoFixtures, MoviesAgreeWithFFprobeAndExiftool)
{
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    for (const Fixture& f : kMovies)
    {
        SCOPED_TRACE(f.FName);
        const auto info = identifyFile(f.FName);
        EXPECT_EQ(info->getFileType(), f.FType);

        auto exif = KxTest::exiftool(path(f.FName),
                                     {"MajorBrand", "CompatibleBrands", "QuickTime:Duration", "CreateDate", "ImageWidth",
                                      "ImageHeight", "AudioChannels", "AudioSampleRate"},
                                     "-api QuickTimeUTC");
        const bool hasVideo = exif.count("ImageWidth") != 0;
        if (hasVideo)
        {
            EXPECT_EQ(std::to_string(info->getWidth()), exif["ImageWidth"]);
            EXPECT_EQ(std::to_string(info->getHeight()), exif["ImageHeight"]);
        }
        else
        {
            EXPECT_FALSE(info->has(atResolution));
        }
        if (exif.count("AudioChannels"))
        {
            EXPECT_EQ(std::to_string(info->getAudioChannels()), exif["AudioChannels"]);
            EXPECT_EQ(std::to_string(info->getAudioFrequency()), exif["AudioSampleRate"]);
        }
        const double duration = std::stod(exif["Duration"]);
        if (duration > 0.1)
            EXPECT_NEAR(info->getDuration(), duration, 0.1);
        else
            EXPECT_FALSE(info->has(atDuration));
        if (exif["CreateDate"].rfind("1904", 0) == 0)
            EXPECT_FALSE(info->has(atTimeStamp));
        else
            EXPECT_EQ(info->getTimeStamp(), KxTest::recordTimeStamp(exif["CreateDate"]));

        // The brands, read by the parser itself.
        const std::vector<uint8_t> bytes = readFile(path(f.FName));
        KxTest::MemoryView view(bytes, 1);
        QTParserNew parser(&view);
        parser.setOption(QTParserNew::Contiguous);
        ASSERT_EQ(parser.run(ParseDetails | ParseFileType | ParseFileSize), ParseComplete);
        EXPECT_EQ(trimmed(parser.FMovieInfo.FMajorBrand), exif["MajorBrand"]);
        std::set<std::string> brands;
        for (const std::string& b : parser.FMovieInfo.FCompatibleBrands)
            brands.insert(trimmed(b));
        EXPECT_EQ(brands, brandSet(exif["CompatibleBrands"]));
        // The walk takes the whole file.
        EXPECT_EQ(parser.FMovieInfo.FExtents.sum(), bytes.size());
    }
}

TEST_F(VideoFixtures, MovieSizesAndDurationsAgreeWithFFprobe)
{
    for (const Fixture& f : kMovies)
    {
        SCOPED_TRACE(f.FName);
        auto probe = KxTest::ffprobe(path(f.FName), "stream=codec_type,width,height:format=duration");
        const auto info = identifyFile(f.FName);
        if (!probe["width"].empty())
        {
            EXPECT_EQ(std::to_string(info->getWidth()), probe["width"][0]);
            EXPECT_EQ(std::to_string(info->getHeight()), probe["height"][0]);
        }
        // A fragmented movie keeps no duration in its movie header.
        if (info->has(atDuration))
        {
            EXPECT_NEAR(info->getDuration(), std::stod(probe["duration"].at(0)), 0.1);
        }
    }
}

TEST_F(VideoFixtures, SharedSampleMovies)
{
    const auto shared = KxTest::sharedFixtures() / "video";
    if (!std::filesystem::exists(shared))
        GTEST_SKIP() << "no shared video samples";
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    for (const auto& entry : std::filesystem::directory_iterator(shared))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = readFile(entry.path());
        const auto info = getFileInformation(bytes.data(), bytes.size());
        auto exif = KxTest::exiftool(entry.path(), {"FileType", "ImageWidth", "ImageHeight", "QuickTime:Duration", "CreateDate"},
                                     "-api QuickTimeUTC");
        const std::string type = exif["FileType"];
        const EFileType expected = type == "MP4" ? ftMP4 : type == "MOV" ? ftMOV : type == "3GP" ? ft3GP : ftUnknown;
        EXPECT_EQ(info->getFileType(), expected) << type;
        if (exif.count("ImageWidth"))
        {
            EXPECT_EQ(std::to_string(info->getWidth()), exif["ImageWidth"]);
            EXPECT_EQ(std::to_string(info->getHeight()), exif["ImageHeight"]);
        }
        if (std::stod(exif["Duration"]) > 0.1)
        {
            EXPECT_NEAR(info->getDuration(), std::stod(exif["Duration"]), 0.1);
        }
        if (exif["CreateDate"].rfind("1904", 0) != 0 && exif["CreateDate"].rfind("0000", 0) != 0)
        {
            EXPECT_EQ(info->getTimeStamp(), KxTest::recordTimeStamp(exif["CreateDate"]));
        }
    }
}

struct StreamFacts
{
    uint32_t FWidth = 0, FHeight = 0, FChannels = 0, FSampleRate = 0, FAudioBitRate = 0;
    double FDuration = 0, FFrameRate = 0;
};

StreamFacts probe(const std::filesystem::path& file)
{
    auto values = KxTest::ffprobe(file, "stream=codec_type,width,height,channels,sample_rate,bit_rate,r_frame_rate:format=duration");
    StreamFacts facts;
    const auto& types = values["codec_type"];
    size_t audioIndex = 0;
    for (size_t i = 0; i < types.size(); ++i)
    {
        if (types[i] == "video" && !values["width"].empty())
        {
            facts.FWidth = std::stoul(values["width"][0]);
            facts.FHeight = std::stoul(values["height"][0]);
            double numerator = 0, denominator = 1;
            char slash;
            std::istringstream(values["r_frame_rate"].at(i)) >> numerator >> slash >> denominator;
            facts.FFrameRate = numerator / denominator;
        }
        else if (types[i] == "audio")
        {
            facts.FChannels = std::stoul(values["channels"].at(audioIndex));
            facts.FSampleRate = std::stoul(values["sample_rate"].at(audioIndex));
            const std::string rate = values["bit_rate"].at(i);
            facts.FAudioBitRate = rate == "N/A" ? 0 : std::stoul(rate);
            ++audioIndex;
        }
    }
    facts.FDuration = values["duration"].empty() ? 0 : std::stod(values["duration"][0]);
    return facts;
}

TEST_F(VideoFixtures, ContainersAgreeWithFFprobe)
{
    for (const Fixture& f : kOthers)
    {
        SCOPED_TRACE(f.FName);
        const std::vector<uint8_t> bytes = readFile(path(f.FName));
        const auto info = getFileInformation(bytes.data(), bytes.size());
        EXPECT_EQ(info->getFileType(), f.FType);
        // Walked sizes reach the end of the file (transport streams record none).
        if (f.FType != ftMTS)
        {
            EXPECT_EQ(info->getEstimatedFileSize(), bytes.size());
        }
    }

    const auto facts = [&](const char* name) { return probe(path(name)); };
    {
        const StreamFacts avi = facts("clip.avi");
        const auto info = identifyFile("clip.avi");
        EXPECT_EQ(info->getWidth(), avi.FWidth);
        EXPECT_EQ(info->getHeight(), avi.FHeight);
        EXPECT_NEAR(info->getVideoFramesPerSecond(), avi.FFrameRate, 0.01);
        EXPECT_EQ(info->getAudioFrequency(), avi.FSampleRate);
        EXPECT_EQ(info->getAudioChannels(), avi.FChannels);
        EXPECT_EQ(info->getAudioBitRate(), avi.FAudioBitRate);
    }
    {
        // The format chunk gives channels and rate; the sample rate is not taken from it.
        const StreamFacts wav = facts("tone.wav");
        const auto info = identifyFile("tone.wav");
        EXPECT_EQ(info->getAudioChannels(), wav.FChannels);
        EXPECT_EQ(info->getAudioBitRate(), wav.FAudioBitRate);
        EXPECT_FALSE(info->has(atAudioFrequency));
    }
    for (const char* name : {"clip.wmv", "song.wma", "clip.asf"})
    {
        SCOPED_TRACE(name);
        const StreamFacts asf = facts(name);
        const auto info = identifyFile(name);
        EXPECT_EQ(info->getWidth(), asf.FWidth);
        EXPECT_EQ(info->getHeight(), asf.FHeight);
        EXPECT_EQ(info->getAudioChannels(), asf.FChannels);
        EXPECT_NEAR(info->getDuration(), asf.FDuration, 0.1);
    }
    for (const char* name : {"clip.flv", "clip-aac.flv"})
    {
        SCOPED_TRACE(name);
        const StreamFacts flv = facts(name);
        const auto info = identifyFile(name);
        EXPECT_EQ(info->getWidth(), flv.FWidth);
        EXPECT_EQ(info->getHeight(), flv.FHeight);
        // AAC tags always carry the stereo flag (the format fixes it; the decoder's
        // configuration tells the real count), and the tags are what is read.
        EXPECT_EQ(info->getAudioChannels(), std::string(name) == "clip-aac.flv" ? 2u : flv.FChannels);
        // The tag's nominal rate: 44100 Hz is 44000, 22050 Hz is 22000.
        EXPECT_EQ(info->getAudioFrequency(), flv.FSampleRate / 1000 * 1000);
        EXPECT_NEAR(info->getDuration(), flv.FDuration, 0.1);
        EXPECT_NEAR(info->getVideoFramesPerSecond(), flv.FFrameRate, 0.01);
    }
}

TEST_F(VideoFixtures, AsfTextsAgreeWithExiftool)
{
    for (const char* name : {"clip.wmv", "song.wma"})
    {
        SCOPED_TRACE(name);
        // ffmpeg writes the comment into the extended content description, which exiftool
        // shows as Description and the content description (read here) leaves empty.
        auto exif = KxTest::exiftool(path(name), {"Title", "Author", "Copyright"});
        const auto info = identifyFile(name);
        EXPECT_EQ(info->getTitle(), exif["Title"]);
        EXPECT_EQ(info->getAuthor(), exif["Author"]);
        EXPECT_EQ(info->getCopyright(), exif["Copyright"]);
        EXPECT_FALSE(info->has(atDescription));
    }
}

TEST_F(VideoFixtures, IconsAgreeWithIdentify)
{
    for (const char* name : {"icon.ico", "cursor.cur"})
    {
        SCOPED_TRACE(name);
        // The largest frame ImageMagick lists.
        const KxTest::CommandResult sizes =
            KxTest::runCommand("identify -format '%w %h\\n' " + KxTest::shellQuote(path(name).string()));
        uint32_t width = 0, height = 0;
        std::istringstream lines(sizes.FOutput);
        for (uint32_t w, h; lines >> w >> h;)
            width = std::max(width, w), height = std::max(height, h);
        const auto info = identifyFile(name);
        EXPECT_EQ(info->getWidth(), width);
        EXPECT_EQ(info->getHeight(), height);
    }
}

// A faststart movie cut at its media data, the two parts placed apart on a card with junk
// between them, in both orders: the carver's run from the first part's start finds both
// parts, and their bytes joined are the original file, which ffmpeg decodes cleanly.
TEST_F(VideoFixtures, SplitMovieIsJoinedFromEitherOrder)
{
    const std::vector<uint8_t> original = readFile(path("faststart.mp4"));
    // The mdat follows ftyp, free and moov.
    uint64_t mdatAt = 0;
    while (mdatAt + 8 <= original.size() &&
           std::string(original.begin() + mdatAt + 4, original.begin() + mdatAt + 8) != "mdat")
        mdatAt += (uint64_t(original[mdatAt]) << 24 | original[mdatAt + 1] << 16 | original[mdatAt + 2] << 8 |
                   original[mdatAt + 3]);
    ASSERT_LT(mdatAt, original.size());
    const std::vector<uint8_t> header(original.begin(), original.begin() + mdatAt);
    const std::vector<uint8_t> media(original.begin() + mdatAt, original.end());
    std::vector<uint8_t> junk(70000);
    uint32_t seed = 12345;
    for (uint8_t& b : junk)
        b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);

    for (const bool headerFirst : {true, false})
    {
        SCOPED_TRACE(headerFirst ? "header first" : "media first");
        const auto& first = headerFirst ? header : media;
        const auto& second = headerFirst ? media : header;
        std::vector<uint8_t> card(junk.begin(), junk.begin() + 4096);
        const uint64_t start = card.size();
        card.insert(card.end(), first.begin(), first.end());
        card.insert(card.end(), junk.begin(), junk.end());
        card.insert(card.end(), second.begin(), second.end());
        card.insert(card.end(), junk.begin(), junk.begin() + 5000);

        KxTest::MemoryView device(card);
        Utils::SubsetDataView candidate(&device, start, ~uint64_t(0));
        QTParserNew parser(&candidate);
        parser.setOption(QTParserNew::Contiguous);
        parser.setOption(QTParserNew::DetachedMdatFront);
        parser.setOption(QTParserNew::DetachedMdatBack);
        parser.FVerbose = true;
        ASSERT_EQ(parser.run(ParseFileType | ParseFileSize), ParseComplete);
        EXPECT_EQ(parser.FFileType, ftMP4);
        ASSERT_EQ(parser.FMovieInfo.FExtents.count(), 2u);
        std::vector<uint8_t> joined;
        for (const Utils::Extent& e : parser.FMovieInfo.FExtents)
            joined.insert(joined.end(), card.begin() + start + e.begin(), card.begin() + start + e.end());
        ASSERT_TRUE(joined == original);

        const auto file = KxTest::workDir() / "joined.mp4";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(joined.data()), joined.size());
        const auto decode = KxTest::runCommand("ffmpeg -nostdin -v error -i " + KxTest::shellQuote(file.string()) + " -f null -");
        EXPECT_EQ(decode.FExitCode, 0);
        EXPECT_EQ(decode.FOutput, "");
    }
}

// Every fixture cut at each 512-byte boundary: identification ends, and a cut file is either
// not recognised or recognised within its family (a movie cut before its track headers no
// longer tells an M4A from an MP4, nor an ASF file cut before its stream headers a WMV).
TEST_F(VideoFixtures, CutAtEveryBlockBoundary)
{
    const auto family = [](EFileType type) {
        if (type >= ftMOV && type <= ftMSNV)
            return ftMOV;
        return type >= ftASF && type <= ftWMV ? ftASF : type;
    };
    std::vector<Fixture> all(std::begin(kMovies), std::end(kMovies));
    all.insert(all.end(), std::begin(kOthers), std::end(kOthers));
    for (const Fixture& f : all)
    {
        SCOPED_TRACE(f.FName);
        const std::vector<uint8_t> bytes = readFile(path(f.FName));
        for (size_t cut = 512; cut < bytes.size(); cut += 512)
        {
            const EFileType type = getFileInformation(bytes.data(), cut)->getFileType();
            EXPECT_TRUE(family(type) == family(f.FType) || type == ftUnknown) << cut << ": " << type;
        }
    }
}

}  // namespace
}  // namespace VideoFixturesTests
