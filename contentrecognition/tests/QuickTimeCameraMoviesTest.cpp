// Camera movies in the free space of a card: the raw image of make_camera_movies.py (24 H.264/AAC
// MP4 movies at 32 KiB units between random bytes: whole, in two pieces, interleaved in pairs,
// in three or four pieces; the movie header first or last). A content scan with rebuilding on
// gives exactly one file per movie start: the rebuilt movie, byte-identical where the sample
// checks single its layout out; one of the layouts that read right, not verified, where they
// cannot tell several apart; the movie carved as without rebuilding where none reads right.
// Never several copies of one start that a user cannot tell apart.

#include "ContentRecognition/ContentAnalyzer.h"
#include "Utils/ExtentSet.h"

#include "KxTest/TestEnv.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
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
    std::string name, group, header;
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
        fields >> movie.name >> movie.start >> size >> digest >> movie.group >> movie.header;
        while (fields >> piece)
            ++movie.pieces;
        movies.push_back(movie);
    }
    return movies;
}

struct Output
{
    bool rebuilt = false;  ///< delivered by reassembly (else carved by a recognizer)
    bool verified = true;  ///< not listed as incomplete
    std::vector<uint8_t> bytes;
};

/// Every file a content scan with rebuilding on finds, by start.
std::map<uint64_t, std::vector<Output>> scan(const std::vector<uint8_t>& image, uint32_t unit)
{
    KxCarveTest::TestView view(image);
    ContentRecognition::ContentAnalyzer analyzer;
    std::map<uint64_t, std::vector<Output>> found;
    EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.setAllocationGeometry({AllocationGeometry{0, image.size(), unit, 0}}), ErrorCodes::resOK);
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

/// Movies of the fixture (the same bytes on every run) that come back byte-identical today:
/// none may be lost. Where a break lies inside one large video frame no check of this program
/// can tell one unit boundary from the next; the tiebreak's pick is right for some of them.
constexpr int kIdenticalMovies = 18;

TEST(QuickTimeCameraMovies, OneFilePerMovieStart)
{
    KX_REQUIRE_FIXTURE(fixture());
    const std::vector<uint8_t> image = readFile(fixtures() / "camera.img");
    ASSERT_FALSE(image.empty());
    const auto found = scan(image, 32768);
    std::map<std::string, std::pair<int, int>> identical;  // by group: identical, of
    int allIdentical = 0, tieBroken = 0, tieBrokenIdentical = 0;
    for (const Movie& movie : manifest()) {
        SCOPED_TRACE(movie.name + " (" + movie.group + ", header " + movie.header + ")");
        const std::vector<uint8_t> original = readFile(fixtures() / "movies" / movie.name);
        const auto it = found.find(movie.start);
        ASSERT_NE(it, found.end()) << "nothing found at the movie's start";
        EXPECT_EQ(it->second.size(), 1u) << "files delivered for one start";
        const Output& output = it->second.front();
        const bool same = output.bytes == original;
        // What the checks confirmed must be the movie; a layout picked among several that read
        // right may not be, and must not be claimed.
        if (output.rebuilt && output.verified) {
            EXPECT_TRUE(same) << "a rebuilt movie marked verified differs from the original";
        }
        // Carved files are not rebuilt: their mark is the carver's, not asked about here.
        const bool picked = output.rebuilt && !output.verified;
        tieBroken += picked;
        tieBrokenIdentical += picked && same;
        auto& [good, of] = identical[movie.group];
        good += same;
        ++of;
        allIdentical += same;
        std::cout << movie.name << " " << movie.group << " (" << movie.pieces << " pieces, header "
                  << movie.header << "): "
                  << (output.rebuilt ? (output.verified ? "rebuilt" : "rebuilt, not verified") : "carved")
                  << (same ? ", identical" : ", damaged") << "\n";
    }
    for (const auto& [group, counts] : identical)
        std::cout << group << ": " << counts.first << "/" << counts.second << " identical\n";
    std::cout << "identical " << allIdentical << "/" << manifest().size() << "; picked among placements that read right, not verified: "
              << tieBroken << " (" << tieBrokenIdentical << " identical)\n";
    EXPECT_GE(allIdentical, kIdenticalMovies) << "movies that came back byte-identical were lost";
}

TEST(QuickTimeCameraMovies, MediaDataNoSampleChecksIsNotClaimedRebuilt)
{
    // HEVC has no frame check: a movie whose header comes first and whose media data was cut
    // is taken in place, exactly what carving gives, never rebuilt from guessed pieces. With
    // AAC sound beside it the sound's frames place the break and the movie comes back whole.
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
        bool whole;  ///< comes back byte-identical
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
        EXPECT_TRUE(output.rebuilt);
        // In place, the file is what carving gives: nothing is claimed beyond it.
        EXPECT_TRUE(output.verified);
        EXPECT_EQ(output.bytes == original, c.whole);
        if (!c.whole) {
            EXPECT_TRUE(std::equal(output.bytes.begin(), output.bytes.end(), image.begin()))
                << "the media data was not taken in place";
        }
    }
}

}  // namespace KxQuickTimeCameraMoviesTest
