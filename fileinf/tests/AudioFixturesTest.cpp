// The audio, archive and RealMedia parsers and handlers on files made by ffmpeg, eyeD3, oggenc,
// sox, netpbm, ar and dpkg-deb (fixtures/make_audio.sh), side by side with what ffprobe,
// eyeD3, exiftool, ar and dpkg-deb read from the same files; the carver's view of each stream
// cut at every frame, page or member boundary; every handler fixture cut at each 512-byte
// boundary.

#include "FileInf/AACParser.h"
#include "FileInf/AC3Parser.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/MP3Parser.h"
#include "FileInf/OGGParser.h"
#include "FileInf/UnixArchiveParser.h"

#include "KxTest/FileInfFixtures.h"
#include "KxTest/TestEnv.h"
#include "MemoryView.h"
#include "TimeZone.h"
#include "Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// A named namespace: the test sources are compiled in batches.
namespace AudioFixturesTests
{

using namespace FileInf;

std::vector<uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A carver's run: the parser over a device view of 512-byte blocks that holds the file and,
/// behind it, foreign bytes.
template <class P>
struct CarverRun
{
    CarverRun(const std::vector<uint8_t>& file, size_t length, size_t foreign, EParseFlags mode)
    {
        std::vector<uint8_t> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        std::mt19937 random(7);
        for (size_t i = 0; i < foreign; ++i)
            bytes.push_back(static_cast<uint8_t>(random()));
        FView = std::make_unique<KxTest::MemoryView>(std::move(bytes), foreign ? 512 : 1);
        FParser = std::make_unique<P>(FView.get());
        FResult = FParser->run(mode);
    }
    std::unique_ptr<KxTest::MemoryView> FView;
    std::unique_ptr<P> FParser;
    EParseResult FResult;
};

using SizeOf = std::function<std::pair<EParseResult, uint64_t>(const std::vector<uint8_t>&, size_t, size_t)>;

template <class P>
SizeOf sizeWith(EParseFlags mode)
{
    return [mode](const std::vector<uint8_t>& file, size_t length, size_t foreign) {
        CarverRun<P> run(file, length, foreign, mode);
        return std::make_pair(run.FResult, run.FParser->FFileSize);
    };
}

std::map<std::string, std::string> ffprobe(const std::filesystem::path& file, const std::string& entries)
{
    const KxTest::CommandResult probe = KxTest::runCommand(
        "ffprobe -v error -select_streams a:0 -show_entries " + entries + " -of default=nw=1 " +
        KxTest::shellQuote(file.string()));
    std::map<std::string, std::string> values;
    std::istringstream lines(probe.FOutput);
    for (std::string line; std::getline(lines, line);)
    {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return values;
}

class AudioFixtures : public testing::Test
{
protected:
    void SetUp() override { KX_REQUIRE_FIXTURE(KxTest::fileinfFixture("make_audio.sh")); }

    static std::filesystem::path path(const std::string& name)
    {
        return KxTest::fileinfFixture("make_audio.sh").FFolder / name;
    }
    static std::vector<uint8_t> bytes(const std::string& name) { return readBytes(path(name)); }
};

struct Stream
{
    const char* FName;
    SizeOf FSize;
};

const Stream kStreams[] = {
    {"cbr-v24.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"joint-v23.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"vbr.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"mono-mpeg2.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"mono-mpeg25.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"stereo-32k.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"v1only.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"eyed3-utf16.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"eyed3-latin1.mp3", sizeWith<MP3Parser>(ParseFileSize)},
    {"plain.aac", sizeWith<AACParser>(ParseFileSize)},
    {"tagged.aac", sizeWith<AACParser>(ParseFileSize)},
    {"48k-192.ac3", sizeWith<AC3Parser>(ParseFileSize)},
    {"48k-640.ac3", sizeWith<AC3Parser>(ParseFileSize)},
    {"44k-128.ac3", sizeWith<AC3Parser>(ParseFileSize)},
    {"32k-96.ac3", sizeWith<AC3Parser>(ParseFileSize)},
    {"opus.ogg", sizeWith<OGGParser>(ParseFileSize)},
    {"vorbis.ogg", sizeWith<OGGParser>(ParseFileSize)},
    {"theora-opus.ogg", sizeWith<OGGParser>(ParseFileSize)},
    {"plain.a", sizeWith<UnixArchiveParser>(ParseFileType | ParseFileSize)},
    {"package.deb", sizeWith<UnixArchiveParser>(ParseFileType | ParseFileSize)},
};

// The carver finds each stream's exact length, tags included, whether the device ends right
// after it or foreign bytes follow.
TEST_F(AudioFixtures, StreamsAreSizedToTheirFileLength)
{
    for (const Stream& stream : kStreams)
    {
        SCOPED_TRACE(stream.FName);
        const std::vector<uint8_t> file = bytes(stream.FName);
        for (const size_t foreign : {size_t{0}, size_t{4096}})
        {
            const auto [result, size] = stream.FSize(file, file.size(), foreign);
            EXPECT_NE(result, ParseFailed) << foreign;
            EXPECT_EQ(size, file.size()) << foreign;
        }
    }
}

TEST_F(AudioFixtures, ArchiveTypes)
{
    EXPECT_EQ(CarverRun<UnixArchiveParser>(bytes("plain.a"), bytes("plain.a").size(), 0, ParseFileType).FParser->FFileType, ftAR);
    EXPECT_EQ(CarverRun<UnixArchiveParser>(bytes("package.deb"), bytes("package.deb").size(), 0, ParseFileType).FParser->FFileType, ftDEB);
}

// Multiplexed Ogg: the walk goes on past the first stream's last page to the last one's.
TEST_F(AudioFixtures, OggStreamCounts)
{
    for (const auto& [name, streams] : {std::pair{"opus.ogg", 1u}, {"vorbis.ogg", 1u}, {"theora-opus.ogg", 2u}})
    {
        const std::vector<uint8_t> file = bytes(name);
        CarverRun<OGGParser> run(file, file.size(), 4096, ParseFileSize);
        EXPECT_EQ(run.FParser->FStreamCount, streams) << name;
    }
}

/// Offsets at which a stream can be cut whole: page starts of Ogg, frame starts of AC-3,
/// member starts of ar, each after the first unit, and the file's end.
std::vector<size_t> boundaries(const std::vector<uint8_t>& file, const std::string& name)
{
    std::vector<size_t> cuts;
    if (name.ends_with(".ogg"))
    {
        for (size_t p = 4; p + 4 <= file.size(); ++p)
            if (std::memcmp(file.data() + p, "OggS", 4) == 0)
                cuts.push_back(p);
        cuts.push_back(file.size());
    }
    else if (name.ends_with(".ac3"))
    {
        for (size_t p = 0; p + 6 <= file.size();)
        {
            p += AC3Parser::frameSize(file[p + 4] >> 6, file[p + 4] & 0x3F);
            cuts.push_back(p);
        }
        cuts.erase(cuts.begin(), cuts.begin() + std::min<size_t>(cuts.size(), AC3Parser::kMinimumFrames - 1));
    }
    else
    {
        for (size_t p = 8; p + 60 <= file.size();)
        {
            const size_t length = std::stoul(std::string(reinterpret_cast<const char*>(file.data() + p + 48), 10));
            p += 60 + length + (length & 1);
            cuts.push_back(p);
        }
    }
    return cuts;
}

TEST_F(AudioFixtures, StreamsCutAtEveryBoundaryKeepTheirSize)
{
    for (const Stream& stream : kStreams)
    {
        const std::string name = stream.FName;
        if (!name.ends_with(".ogg") && !name.ends_with(".ac3") && !name.ends_with(".a") && !name.ends_with(".deb"))
            continue;
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = bytes(name);
        const std::vector<size_t> cuts = boundaries(file, name);
        ASSERT_FALSE(cuts.empty());
        EXPECT_EQ(cuts.back(), file.size());
        for (const size_t cut : cuts)
        {
            const auto [result, size] = stream.FSize(file, cut, 0);
            EXPECT_EQ(result, ParseComplete) << cut;
            EXPECT_EQ(size, cut);
        }
        // Cut inside the last unit: the walk does not claim bytes that are not there.
        const auto [result, size] = stream.FSize(file, file.size() - 1, 0);
        EXPECT_TRUE(result == ParseFailed || size < file.size()) << size;
    }
}

// Rates and channels as ffprobe reads them; the largest bit rate is the one of the longest
// frame (ffprobe's packets are the frames: length = 144 x rate / sample rate + padding).
TEST_F(AudioFixtures, MP3StreamsAgreeWithFFprobe)
{
    KX_REQUIRE_TOOL("ffprobe");
    for (const char* name : {"cbr-v24.mp3", "joint-v23.mp3", "vbr.mp3", "mono-mpeg2.mp3", "mono-mpeg25.mp3", "stereo-32k.mp3"})
    {
        SCOPED_TRACE(name);
        const auto probe = ffprobe(path(name), "stream=sample_rate,channels");
        const std::vector<uint8_t> file = bytes(name);
        const auto info = getFileInformation(file.data(), file.size());
        EXPECT_EQ(info->getFileType(), ftMP3);
        EXPECT_EQ(info->getEstimatedFileSize(), file.size());
        EXPECT_EQ(std::to_string(info->getAudioFrequency()), probe.at("sample_rate"));
        EXPECT_EQ(std::to_string(info->getAudioChannels()), probe.at("channels"));

        const KxTest::CommandResult packets = KxTest::runCommand(
            "ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " +
            KxTest::shellQuote(path(name).string()));
        uint64_t largest = 0;
        std::istringstream sizes(packets.FOutput);
        for (uint64_t size; sizes >> size;)
            largest = std::max(largest, size);
        const uint64_t rate = info->getAudioFrequency();
        const uint64_t perSample = rate >= 32000 ? 144 : 72;  // MPEG-1 or the lower rates
        const uint64_t longest = perSample * info->getAudioBitRate() / rate;
        EXPECT_TRUE(largest == longest || largest == longest + 1) << largest << " " << longest;
    }
}

struct TagCase
{
    const char* FName;
    const char* FTitle;
    const char* FArtist;
    const char* FAlbum;
    int32_t FTrack;
    const char* FGenre;
    const char* FTimeStamp;  ///< Europe/Berlin
};

// Texts, track, genre and date as eyeD3 and exiftool read them (the texts below are theirs).
// "(17)" is the one genre text kept as written, where both tools show "Rock".
TEST_F(AudioFixtures, ID3TagsAgreeWithEyeD3AndExifTool)
{
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    const TagCase cases[] = {
        {"cbr-v24.mp3", "Sine Title", "Test Artist", "Test Album", 7, "Jazz", "2021/06/15 00:00:00"},
        {"joint-v23.mp3", "Joint Stereo", "Test Artist", "", 8, "", ""},
        {"eyed3-utf16.mp3", "Grüße aus Köln", "Zoë", "Ålbum", 3, "Rock", "2019/03/05 12:30:00"},
        {"eyed3-latin1.mp3", "Café", "Señor", "", 10, "(17)", ""},
        {"eyed3-genre-name.mp3", "Named Genre", "", "", 8, "Acid Jazz", ""},
        {"v1only.mp3", "Only Version 1", "Old Tagger", "", 0, "Blues", ""},
    };
    for (const TagCase& c : cases)
    {
        SCOPED_TRACE(c.FName);
        const std::vector<uint8_t> file = bytes(c.FName);
        const auto info = getFileInformation(file.data(), file.size());
        ASSERT_EQ(info->getFileType(), ftMP3);
        EXPECT_EQ(info->getTitle(), c.FTitle);
        EXPECT_EQ(info->getArtist(), c.FArtist);
        EXPECT_EQ(info->getAlbum(), c.FAlbum);
        EXPECT_EQ(info->has(atTrackNumber) ? info->getTrackNumber() : 0, c.FTrack);
        EXPECT_EQ(info->getGenre(), c.FGenre);
        EXPECT_EQ(info->has(atTimeStamp) ? info->getTimeStamp() : "", c.FTimeStamp);

        const KxTest::CommandResult exif = KxTest::runCommand(
            "TZ=Europe/Berlin exiftool -s3 -Title -Artist " + KxTest::shellQuote(path(c.FName).string()));
        EXPECT_EQ(exif.FOutput, std::string(c.FTitle) + "\n" + (*c.FArtist ? std::string(c.FArtist) + "\n" : ""));
    }
    // The length frame of the UTF-16 tag: 5000 ms.
    const std::vector<uint8_t> file = bytes("eyed3-utf16.mp3");
    EXPECT_FLOAT_EQ(getFileInformation(file.data(), file.size())->getDuration(), 5.0f);
}

TEST_F(AudioFixtures, RealMediaAgreesWithFFprobe)
{
    KX_REQUIRE_TOOL("ffprobe");
    const std::vector<uint8_t> file = bytes("video.rm");
    const auto info = getFileInformation(file.data(), file.size());
    EXPECT_EQ(info->getFileType(), ftRMV);
    // ffmpeg's DATA chunk declares 10 bytes more than it writes; the size follows the chunks.
    EXPECT_GE(info->getEstimatedFileSize(), file.size());
    EXPECT_LE(info->getEstimatedFileSize(), file.size() + 10);
    EXPECT_EQ(info->getWidth(), 176u);
    EXPECT_EQ(info->getHeight(), 144u);
    EXPECT_EQ(info->getTitle(), "RM Title");
    EXPECT_EQ(info->getAuthor(), "RM Author");
    EXPECT_EQ(info->getCopyright(), "RM Copyright");
    const auto probe = ffprobe(path("video.rm"), "format=duration");
    EXPECT_NEAR(info->getDuration(), std::stod(probe.at("duration")), 0.1);

    const std::vector<uint8_t> speech = bytes("speech.ra");
    const auto audio = getFileInformation(speech.data(), speech.size());
    EXPECT_EQ(audio->getFileType(), ftRMA);
    EXPECT_EQ(audio->getTitle(), "Speech");
    EXPECT_GE(audio->getEstimatedFileSize(), speech.size());
    EXPECT_LE(audio->getEstimatedFileSize(), speech.size() + 10);
}

TEST_F(AudioFixtures, IFFFormsAgreeWithFFprobe)
{
    KX_REQUIRE_TOOL("ffprobe");
    const std::pair<const char*, EFileType> forms[] = {
        {"cd.aiff", ftAIFF}, {"float.aifc", ftAIFC}, {"voice.8svx", ft8SVX}, {"picture.ilbm", ftILBM}};
    for (const auto& [name, type] : forms)
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = bytes(name);
        const auto info = getFileInformation(file.data(), file.size());
        EXPECT_EQ(info->getFileType(), type);
        EXPECT_EQ(info->getEstimatedFileSize(), file.size());
        if (type != ftAIFF && type != ftAIFC)
            continue;
        const auto probe = ffprobe(path(name), "stream=sample_rate,channels,duration");
        EXPECT_EQ(std::to_string(info->getAudioFrequency()), probe.at("sample_rate"));
        EXPECT_EQ(std::to_string(info->getAudioChannels()), probe.at("channels"));
        EXPECT_NEAR(info->getDuration(), std::stod(probe.at("duration")), 0.1);
    }
    const std::vector<uint8_t> cd = bytes("cd.aiff");
    const auto info = getFileInformation(cd.data(), cd.size());
    EXPECT_EQ(info->getAudioBitRate(), 44100u * 2 * 16);
    EXPECT_EQ(info->getAuthor(), "IFF Author");
    EXPECT_EQ(info->getCopyright(), "IFF Copyright");
}

// Every handler fixture cut at each 512-byte boundary: identification ends, and a cut file is
// its own type or none.
TEST_F(AudioFixtures, HandlerFixturesCutAtEveryBlockBoundary)
{
    const std::pair<const char*, EFileType> files[] = {
        {"cbr-v24.mp3", ftMP3}, {"vbr.mp3", ftMP3},        {"eyed3-utf16.mp3", ftMP3},
        {"video.rm", ftRMV},    {"speech.ra", ftRMA},      {"cd.aiff", ftAIFF},
        {"float.aifc", ftAIFC}, {"voice.8svx", ft8SVX},    {"picture.ilbm", ftILBM}};
    for (const auto& [name, type] : files)
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = bytes(name);
        for (size_t cut = 512; cut < file.size(); cut += 512)
        {
            const EFileType found = getFileInformation(file.data(), cut)->getFileType();
            EXPECT_TRUE(found == type || found == ftUnknown) << cut << ": " << found;
        }
    }
}

}  // namespace AudioFixturesTests
