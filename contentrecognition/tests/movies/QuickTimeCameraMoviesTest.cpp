// Camera movies in the free space of a card: the raw images of make_camera_movies.py (per
// image 24 H.264/AAC MP4 movies at 32 KiB units between random bytes: 8 whole, 8 in two pieces,
// 4 interleaved in pairs, 4 in three or four pieces; the movie header first or last; bit rates
// of 3 and 6 Mbit/s, three seeds). A content scan with rebuilding on gives exactly one file per
// movie start; a file reported complete is the movie byte for byte; and per group at least as
// many movies come back whole as the placement checks (frame starts, then decoding the frames
// a break cuts) reach on these images. Scanned as an image whose file system is unknown (the
// unit is inferred from the pieces) and, for the 6 Mbit/s images, with the 32 KiB unit a file
// system would tell. Its own test program: the images take some tens of seconds to make, once.

#include "ContentRecognition/ContentAnalyzer.h"
#include "Utils/ExtentSet.h"

#include "KxTest/TestEnv.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>

namespace KxQuickTimeCameraMoviesTest
{

using ContentRecognition::AllocationGeometry;

const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_camera_movies.py", {}, {"ffmpeg"}});
}

std::filesystem::path fixtures() { return fixture().FFolder; }

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Movie
{
    std::string image, name, group, header;
    uint64_t start = 0;
    size_t pieces = 0;
};

std::vector<Movie> manifest()
{
    std::vector<Movie> movies;
    std::ifstream in(fixtures() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Movie movie;
        uint64_t size = 0;
        std::string digest, piece;
        fields >> movie.image >> movie.name >> movie.start >> size >> digest >> movie.group >> movie.header;
        while (fields >> piece)
            ++movie.pieces;
        movies.push_back(movie);
    }
    return movies;
}

struct Output
{
    bool rebuilt = false;  ///< delivered by reassembly (else carved by a recognizer)
    bool verified = true;  ///< reported complete (else saved with the incomplete files)
    std::vector<uint8_t> bytes;
};

/// Every file a content scan with rebuilding on finds, by start; with a unit, the image is
/// scanned as a file system of that unit.
std::map<uint64_t, std::vector<Output>> scan(const std::vector<uint8_t>& image, std::optional<uint32_t> unit)
{
    KxCarveTest::TestView view(image);
    ContentRecognition::ContentAnalyzer analyzer;
    std::map<uint64_t, std::vector<Output>> found;
    EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    if (unit) {
        EXPECT_EQ(analyzer.setAllocationGeometry({AllocationGeometry{0, image.size(), *unit, 0}}), ErrorCodes::resOK);
    }
    ErrorCodes::EResult result = analyzer.startScan(&view, 0, view.blockCount(), 0, 1);
    ContentRecognition::FoundFile file;
    while (result == ErrorCodes::resOK && !analyzer.isFinished()) {
        result = analyzer.scanNextBlock();
        while (analyzer.takeFoundFile(file)) {
            if (file.extents.isEmpty())
                continue;
            Output output{file.contentType == nullptr, file.verified, {}};
            for (const Utils::Extent& e : file.extents)
                output.bytes.insert(output.bytes.end(), image.begin() + int64_t(e.begin()),
                                    image.begin() + int64_t(std::min<uint64_t>(e.end(), image.size())));
            found[file.extents.begin()->begin()].push_back(std::move(output));
        }
    }
    EXPECT_EQ(result, ErrorCodes::resOK);
    (void)analyzer.stopScan();
    return found;
}

/// Movies of a group that come back byte-identical over all images of a scan kind (the same
/// bytes on every run): none may be lost. The one 4-piece movie whose two short pieces lie
/// between three breaks that one shift spans is carved.
const std::map<std::string, int> kIdentical = {{"whole", 48}, {"two", 48}, {"interleaved", 24}, {"several", 23}};
const std::map<std::string, int> kIdenticalWithUnit = {{"whole", 24}, {"two", 24}, {"interleaved", 12}, {"several", 11}};

TEST(QuickTimeCameraMovies, OneFilePerStartAndNoDamagedMovieReportedComplete)
{
    KX_REQUIRE_FIXTURE(fixture());
    const std::vector<Movie> movies = manifest();
    ASSERT_EQ(movies.size(), 144u);
    struct Kind
    {
        const char* what;
        std::optional<uint32_t> unit;
        const char* images;  ///< images of this bit rate only; all when empty
        const std::map<std::string, int>& floors;
    };
    const Kind kinds[] = {{"unit inferred", std::nullopt, "", kIdentical},
                          {"unit of 32 KiB given", 32768, "camera-6M-", kIdenticalWithUnit}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::map<std::string, std::pair<int, int>> identical;  // by group: identical, of
        std::map<std::string, std::vector<uint8_t>> originals;
        std::string scanned;
        std::map<uint64_t, std::vector<Output>> found;
        for (const Movie& movie : movies) {
            if (movie.image.rfind(kind.images, 0) != 0)
                continue;
            if (movie.image != scanned) {
                found = scan(readFile(fixtures() / movie.image), kind.unit);
                scanned = movie.image;
            }
            SCOPED_TRACE(movie.image + " " + movie.name + " (" + movie.group + ", header " + movie.header + ")");
            auto& original = originals[movie.name];
            if (original.empty())
                original = readFile(fixtures() / "movies" / movie.name);
            const auto it = found.find(movie.start);
            ASSERT_NE(it, found.end()) << "nothing found at the movie's start";
            EXPECT_EQ(it->second.size(), 1u) << "files delivered for one start";
            const Output& output = it->second.front();
            const bool same = output.bytes == original;
            EXPECT_TRUE(same || !output.verified) << "a damaged movie is reported complete";
            auto& [good, of] = identical[movie.group];
            good += same;
            ++of;
            if (!same || !output.verified) {
                std::cout << kind.what << ": " << movie.image << " " << movie.name << " " << movie.group << " ("
                          << movie.pieces << " pieces, header " << movie.header << "): "
                          << (output.rebuilt ? "rebuilt" : "carved") << (same ? ", identical" : ", damaged")
                          << (output.verified ? "" : ", incomplete") << "\n";
            }
        }
        for (const auto& [group, counts] : identical) {
            std::cout << kind.what << ": " << group << " " << counts.first << "/" << counts.second << " identical\n";
            EXPECT_GE(counts.first, kind.floors.at(group)) << group << ": movies that came back byte-identical were lost";
        }
    }
}

/// The movie with one unit of it repeated at the start of the gap and two units of random bytes
/// after: the placement at the break and the one a unit later give the same bytes, and so
/// decode alike. With the gap all random, only the break's own place decodes.
TEST(QuickTimeCameraMovies, PlacementsThatDecodeAlikeAreNotReportedComplete)
{
    KX_REQUIRE_FIXTURE(fixture());
    constexpr uint64_t unit = 32768;
    const std::vector<uint8_t> movie = readFile(fixtures() / "movies" / "6M" / "cam00.mp4");  // header first
    ASSERT_GT(movie.size(), 16 * unit);
    const uint64_t cut = 8 * unit;
    struct Case
    {
        const char* what;
        bool repeated;
        bool complete;
    };
    for (const Case& c : {Case{"a unit repeated in the gap", true, false}, Case{"random bytes in the gap", false, true}}) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(11);
        std::vector<uint8_t> image(2 * unit);
        for (uint8_t& b : image)
            b = uint8_t(random());
        const uint64_t start = image.size();
        image.insert(image.end(), movie.begin(), movie.begin() + int64_t(cut));
        if (c.repeated)
            image.insert(image.end(), movie.begin() + int64_t(cut), movie.begin() + int64_t(cut + unit));
        while (image.size() < start + cut + 3 * unit)
            image.push_back(uint8_t(random()));
        image.insert(image.end(), movie.begin() + int64_t(cut), movie.end());
        while (image.size() % unit != 0 || image.size() < start + movie.size() + 6 * unit)
            image.push_back(uint8_t(random()));
        const auto found = scan(image, std::nullopt);
        const auto it = found.find(start);
        ASSERT_NE(it, found.end());
        ASSERT_EQ(it->second.size(), 1u);
        const Output& output = it->second.front();
        EXPECT_EQ(output.verified, c.complete);
        if (c.complete) {
            EXPECT_TRUE(output.rebuilt);
            EXPECT_TRUE(output.bytes == movie);
        }
    }
}

TEST(QuickTimeCameraMovies, MediaDataWithoutSampleChecksIsNotReportedComplete)
{
    // HEVC has no frame-start check: a movie whose header comes first and whose media data was
    // cut is taken in place, exactly what carving gives, and saved with the incomplete files,
    // since nothing confirmed it. With AAC sound beside it the sound's frames place the break,
    // decoding the frames across it confirms the place, and the movie comes back whole.
    if (!KxTest::haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    if (KxTest::runCommand("ffmpeg -hide_banner -encoders | grep -q libx265").FExitCode != 0)
        GTEST_SKIP() << "ffmpeg has no libx265 encoder";
    const std::filesystem::path folder = KxTest::workDir() / "hevc-movies";
    std::filesystem::create_directories(folder);
    struct Case
    {
        const char* name;
        const char* sound;
        bool whole;  ///< comes back byte-identical, reported complete
    };
    const Case cases[] = {{"hevc.mp4", "", false}, {"hevc-aac.mp4", "-f lavfi -i sine=sample_rate=48000 -c:a aac", true}};
    constexpr uint32_t unit = 32768;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path movie = folder / c.name;
        if (!std::filesystem::exists(movie)) {
            const KxTest::CommandResult made = KxTest::runCommand(
                std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x360:r=30 ") + c.sound +
                " -t 2 -vf noise=alls=6:allf=t,format=yuv420p -c:v libx265 -preset ultrafast -b:v 2M"
                " -x265-params log-level=error -tag:v hvc1 -movflags +faststart " +
                KxTest::shellQuote(movie.string()));
            ASSERT_EQ(made.FExitCode, 0) << made.FOutput;
        }
        const std::vector<uint8_t> original = readFile(movie);
        // Cut at the middle unit boundary, three units of random bytes between the pieces.
        const size_t cut = original.size() / 2 / unit * unit;
        std::vector<uint8_t> image(original.begin(), original.begin() + int64_t(cut));
        std::mt19937 random(7);
        for (uint32_t i = 0; i < 3 * unit; ++i)
            image.push_back(uint8_t(random()));
        image.insert(image.end(), original.begin() + int64_t(cut), original.end());
        image.resize(image.size() + unit, 0);
        const auto found = scan(image, unit);
        const auto it = found.find(0);
        ASSERT_NE(it, found.end());
        ASSERT_EQ(it->second.size(), 1u);
        const Output& output = it->second.front();
        EXPECT_EQ(output.bytes == original, c.whole);
        EXPECT_EQ(output.verified, c.whole);
        if (!c.whole) {
            EXPECT_TRUE(std::equal(output.bytes.begin(), output.bytes.end(), image.begin()))
                << "the media data was not taken in place";
        }
    }
}

}  // namespace KxQuickTimeCameraMoviesTest
