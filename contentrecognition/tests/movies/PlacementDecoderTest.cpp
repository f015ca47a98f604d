// Decoding a movie's frames where a placement puts them: real movies (a camera-like 720p H.264
// movie with B-frames and AAC sound, a motion-JPEG one with PCM sound) read in place decode
// cleanly, also from a frame in the middle of a group of pictures; a unit of random bytes or of
// the movie's next unit in place of the movie's own bytes breaks the frames there. (A unit of
// zeros need not: arithmetic-coded H.264 reads a run of zeros as skipped macroblocks.)

#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/PlacementDecoder.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Utils/ExtentSet.h"

#include "KxTest/TestEnv.h"
#include "TestView.h"
#include "WholeMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace KxPlacementDecoderTest
{

using namespace ContentRecognition::QuickTime;
using EVerdict = PlacementDecoder::EVerdict;
namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const KxTest::GeneratedFixture& cameraMovies()
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_camera_movies.py", {}, {"ffmpeg"}});
}

const KxTest::GeneratedFixture& shortMovies()
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_quicktime_movies.sh", {}, {"ffmpeg", "ffprobe"}});
}

TEST(PlacementDecoder, TheMoviesOwnBytesDecodeAndForeignUnitsBreakThem)
{
    KX_REQUIRE_FIXTURE(cameraMovies());
    KX_REQUIRE_FIXTURE(shortMovies());
    struct Movie
    {
        fs::path path;
        uint64_t unit;
    };
    // Units no smaller than the frames' spacing: every unit holds some frame's bytes.
    const Movie movies[] = {{cameraMovies().FFolder / "movies" / "6M" / "cam01.mp4", 32768},
                            {shortMovies().FFolder / "mjpeg-sowt.mov", 16384}};
    enum class EUnit
    {
        Own,
        Random,
        Next
    };
    const std::pair<EUnit, EVerdict> cases[] = {
        {EUnit::Own, EVerdict::Clean}, {EUnit::Random, EVerdict::Broken}, {EUnit::Next, EVerdict::Broken}};
    for (const Movie& movie : movies) {
        SCOPED_TRACE(movie.path.filename().string());
        const std::vector<uint8_t> bytes = readFile(movie.path);
        ASSERT_GT(bytes.size(), 6 * movie.unit);
        // The movie, then a unit of random bytes to place in its stead.
        std::vector<uint8_t> image = bytes;
        const uint64_t random = image.size();
        std::mt19937 generator(3);
        for (uint64_t i = 0; i < movie.unit; ++i)
            image.push_back(uint8_t(generator()));
        KxCarveTest::TestView view(image, 512, 1 << 20);
        const std::shared_ptr<LogicalFile> file = KxQuickTimeTest::readWholeMovie(view, bytes.size());
        ASSERT_TRUE(file->createSampleCollection());
        PlacementDecoder decoder(&view, *file);
        ASSERT_TRUE(decoder.hasDecoders());
        Utils::ExtentSet whole;
        whole.append(0, bytes.size());
        decoder.control(whole, 0, 2 * movie.unit);
        // Units in the middle of the media data, wherever they fall in a group of pictures.
        for (uint64_t cut = 2 * movie.unit; cut + 3 * movie.unit < bytes.size(); cut += 3 * movie.unit) {
            for (const auto& [unit, verdict] : cases) {
                SCOPED_TRACE("unit at " + std::to_string(cut) + ", case " + std::to_string(int(unit)));
                Utils::ExtentSet placement;
                placement.append(0, cut);
                const uint64_t stand = unit == EUnit::Random ? random : unit == EUnit::Next ? cut + movie.unit : cut;
                placement.append(stand, stand + movie.unit);
                placement.append(cut + movie.unit, bytes.size());
                EXPECT_EQ(decoder.check(placement, 0, cut, cut + movie.unit), verdict);
            }
        }
    }
}

TEST(PlacementDecoder, ATrackWhoseFramesBeforeTheBreakDoNotDecodeIsLeftOut)
{
    // The control finds the frames before the first break damaged (random bytes from the
    // start of the media data on): nothing decoded is taken as a verdict on the placements.
    KX_REQUIRE_FIXTURE(cameraMovies());
    const std::vector<uint8_t> bytes = readFile(cameraMovies().FFolder / "movies" / "6M" / "cam01.mp4");
    std::vector<uint8_t> image = bytes;
    constexpr uint64_t unit = 32768;
    // The movie header comes last: the media data begins in the first few hundred bytes.
    std::mt19937 generator(5);
    std::generate_n(image.begin() + 1024, 6 * unit + 1 - 1024, [&] { return uint8_t(generator()); });
    KxCarveTest::TestView view(image, 512, 1 << 20);
    const std::shared_ptr<LogicalFile> file = KxQuickTimeTest::readWholeMovie(view, bytes.size());
    ASSERT_TRUE(file->createSampleCollection());
    PlacementDecoder decoder(&view, *file);
    Utils::ExtentSet whole;
    whole.append(0, bytes.size());
    decoder.control(whole, 0, 6 * unit + 1);
    EXPECT_EQ(decoder.check(whole, 0, 8 * unit, 9 * unit), EVerdict::Unchecked);
}

TEST(PlacementDecoder, PicturesLargerThanCamerasTakeAreNotDecoded)
{
    // A movie header from the disk may claim any picture size: one beyond the largest camera
    // pictures is refused (nothing allocated for it), which breaks its frames; a small one reads.
    KX_REQUIRE_TOOL("ffmpeg");
    struct Case
    {
        const char* size;
        EVerdict verdict;
    };
    for (const Case& c : {Case{"640x360", EVerdict::Clean}, Case{"4160x2304", EVerdict::Broken}}) {
        SCOPED_TRACE(c.size);
        const fs::path movie = KxTest::workDir() / (std::string("picture-") + c.size + ".mp4");
        if (!fs::exists(movie)) {
            const KxTest::CommandResult made = KxTest::runCommand(
                std::string("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=") + c.size +
                " -frames:v 2 -c:v libx264 -preset ultrafast " + KxTest::shellQuote(movie.string()));
            ASSERT_EQ(made.FExitCode, 0) << made.FOutput;
        }
        const std::vector<uint8_t> bytes = readFile(movie);
        KxCarveTest::TestView view(bytes, 512, 1 << 20);
        const std::shared_ptr<LogicalFile> file = KxQuickTimeTest::readWholeMovie(view, bytes.size());
        ASSERT_TRUE(file->createSampleCollection());
        PlacementDecoder decoder(&view, *file);
        ASSERT_TRUE(decoder.hasDecoders());
        Utils::ExtentSet whole;
        whole.append(0, bytes.size());
        EXPECT_EQ(decoder.check(whole, 0, 0, bytes.size()), c.verdict);
    }
}

}  // namespace KxPlacementDecoderTest
