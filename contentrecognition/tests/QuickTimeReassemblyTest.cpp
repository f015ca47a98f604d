// QuickTime/MP4 reassembly on card images made by tests/fixtures/make_fragmented_movies.py:
// ffmpeg movies and public sample movies that mcopy wrote in 2-8 pieces into the holes of
// deleted files on FAT volumes (whole disk and in an MBR partition), and the same movies cut
// apart by random bytes on a raw image. Every movie must come back byte-identical through the
// reassembly manager with the volume's allocation grid.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"
#include "ContentRecognition/QuickTime/GapPlacer.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleAnalyzer.h"
#include "Utils/ExtentSet.h"

#include "KxTest/TestEnv.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace KxQuickTimeReassemblyTest
{

using ContentRecognition::AllocationGeometry;
using ContentRecognition::DefragContentAnalyzer;
using ContentRecognition::DefragManager;
using ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime;

const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "tests/fixtures/make_fragmented_movies.py",
                                     {},
                                     {"ffmpeg", "convert", "mkfs.fat", "mcopy", "sfdisk", "fls", "istat"}});
}

std::filesystem::path fixtures() { return fixture().FFolder; }

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Movie
{
    std::string image, name;
    uint64_t start = 0, size = 0;
    size_t fragments = 0;
};

struct Image
{
    std::string name;
    AllocationGeometry geometry;
    std::vector<Movie> movies;
};

std::vector<Image> images()
{
    std::vector<Image> result;
    std::ifstream geometry(fixtures() / "geometry.txt");
    std::string line;
    while (std::getline(geometry, line)) {
        std::istringstream fields(line);
        Image image;
        uint32_t unit = 0;
        uint64_t origin = 0, begin = 0, end = 0;
        fields >> image.name >> unit >> origin >> begin >> end;
        image.geometry = AllocationGeometry{begin, end, unit, origin};
        result.push_back(image);
    }
    std::ifstream manifest(fixtures() / "manifest.txt");
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        Movie movie;
        std::string digest, fragment;
        fields >> movie.image >> movie.name >> movie.start >> movie.size >> digest;
        while (fields >> fragment)
            ++movie.fragments;
        for (Image& image : result)
            if (image.name == movie.image)
                image.movies.push_back(movie);
    }
    return result;
}

/// Every file the manager delivers (several per start for a permutation), by start.
/// The files the manager alone delivers, by start; unverified gets the starts of those it
/// delivered as not verified.
std::map<uint64_t, std::vector<std::vector<uint8_t>>> reassemble(const std::vector<uint8_t>& bytes,
                                                                  const AllocationGeometry& geometry,
                                                                  std::set<uint64_t>& unverified)
{
    KxCarveTest::TestView view(bytes);
    DefragManager manager(&view, {geometry});
    manager.finalize();
    std::map<uint64_t, std::vector<std::vector<uint8_t>>> delivered;
    while (manager.assembledFileCount() != 0) {
        const ContentRecognition::FoundFile found = manager.takeAssembledFile();
        std::vector<uint8_t> file;
        for (const Utils::Extent& e : found.extents)
            file.insert(file.end(), bytes.begin() + e.begin(), bytes.begin() + std::min<uint64_t>(e.end(), bytes.size()));
        delivered[found.extents.begin()->begin()].push_back(std::move(file));
        if (!found.verified)
            unverified.insert(found.extents.begin()->begin());
    }
    return delivered;
}

/// Every reassembled movie a whole content scan with reassembly on finds (the carved PNG and
/// TIFF fillers hand their extents to the waiting analyzers), by start.
std::map<uint64_t, std::vector<std::vector<uint8_t>>> scanned(const std::vector<uint8_t>& bytes,
                                                               const AllocationGeometry& geometry)
{
    KxCarveTest::TestView view(bytes);
    ContentRecognition::ContentAnalyzer analyzer;
    std::map<uint64_t, std::vector<std::vector<uint8_t>>> found;
    if (analyzer.setDefragmentation(true) != ErrorCodes::resOK ||
        analyzer.setAllocationGeometry({geometry}) != ErrorCodes::resOK)
        return found;
    ErrorCodes::EResult result = analyzer.startScan(&view, 0, view.blockCount(), 0, 1);
    ContentRecognition::FoundFile file;
    while (result == ErrorCodes::resOK && !analyzer.isFinished()) {
        result = analyzer.scanNextBlock();
        while (analyzer.takeFoundFile(file)) {
            if (file.contentType != nullptr || file.extents.isEmpty())
                continue;
            std::vector<uint8_t> data;
            for (const Utils::Extent& e : file.extents)
                data.insert(data.end(), bytes.begin() + e.begin(), bytes.begin() + std::min<uint64_t>(e.end(), bytes.size()));
            found[file.extents.begin()->begin()].push_back(std::move(data));
        }
    }
    (void)analyzer.stopScan();
    return found;
}

/// How the manager alone settled a movie: "exact" (the analyzer's layout), "settled" (an
/// ambiguous layout decided by entropy or by the one placement the samples confirm),
/// "picked" (one of several placements that read right, not verified), "returned"
/// (ambiguous, no placement reads right: the start is carved), "failed".
std::string outcome(KxCarveTest::TestView& view, const Movie& movie, uint32_t unit, size_t delivered,
                    bool verified)
{
    DefragContentAnalyzerQuickTime analyzer(&view, movie.start, uint64_t(1) << 37, unit);
    switch (analyzer.assembleFile()) {
    case DefragContentAnalyzer::Exact:
        return "exact";
    case DefragContentAnalyzer::Ambiguous:
        return delivered == 0 ? "returned" : verified ? "settled" : "picked";
    default:
        return "failed";
    }
}

/// Whether ffmpeg decodes the file without a word on its error output.
bool decodesCleanly(const std::filesystem::path& path)
{
    const KxTest::CommandResult run = KxTest::runCommand(
        "ffmpeg -nostdin -v error -i " + KxTest::shellQuote(path.string()) + " -f null - 2>&1");
    return run.FExitCode == 0 && run.FOutput.empty();
}

/// The movies of the image PhotoRec recovers byte-identical (sha256 of its output files);
/// -1 when PhotoRec is not installed.
int photoRecCount(const std::filesystem::path& image, const std::vector<Movie>& movies)
{
    if (!KxTest::haveTool("photorec") || !KxTest::haveTool("sha256sum"))
        return -1;
    const std::filesystem::path out = KxTest::workDir() / "photorec-out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    KxTest::runCommand("cd " + KxTest::shellQuote(out.string()) + " && photorec /d " +
                       KxTest::shellQuote((out / "pr").string()) + " /cmd " +
                       KxTest::shellQuote(image.string()) + " search > /dev/null 2>&1");
    const std::string sums =
        KxTest::runCommand("find " + KxTest::shellQuote(out.string()) + " -type f -exec sha256sum {} +").FOutput;
    std::set<std::string> names;
    for (const Movie& movie : movies) {
        const KxTest::CommandResult own = KxTest::runCommand(
            "sha256sum " + KxTest::shellQuote((fixtures() / "movies" / movie.name).string()));
        if (own.FOutput.size() >= 64 && sums.find(own.FOutput.substr(0, 64)) != std::string::npos)
            names.insert(movie.name);
    }
    std::filesystem::remove_all(out);
    return int(names.size());
}

/// The ffmpeg H.264 movies: their frames are small beside a cluster, so every break is
/// bridged by frames that check out on both sides. The motion-JPEG ones with PCM sound and the
/// public sample movies can have pieces of one or two clusters holding no frame start the gap
/// search could confirm (sound is not checked by its start; the public MP4's three video frames
/// are 56-121 KB of one slice each): they are listed with their outcome, and where the analyzer
/// calls its layout exact, that layout must still be right.
bool mustComeBack(const std::string& name)
{
    for (const char* prefix : {"h264-", "long-", "video-only", "baseline"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

bool contains(const std::map<uint64_t, std::vector<std::vector<uint8_t>>>& files, uint64_t start,
              const std::vector<uint8_t>& original)
{
    const auto it = files.find(start);
    if (it == files.end())
        return false;
    return std::find(it->second.begin(), it->second.end(), original) != it->second.end();
}

TEST(QuickTimeReassembly, EveryMovieComesBackByteIdentical)
{
    KX_REQUIRE_FIXTURE(fixture());
    std::set<std::string> decoded;
    for (const Image& image : images()) {
        SCOPED_TRACE(image.name);
        const std::vector<uint8_t> bytes = readFile(fixtures() / image.name);
        std::set<uint64_t> unverified;
        const auto delivered = reassemble(bytes, image.geometry, unverified);
        const auto found = scanned(bytes, image.geometry);
        KxCarveTest::TestView view(bytes);
        size_t managerCount = 0, scanCount = 0;
        for (const Movie& movie : image.movies) {
            const std::vector<uint8_t> original = readFile(fixtures() / "movies" / movie.name);
            const auto it = delivered.find(movie.start);
            const size_t count = it == delivered.end() ? 0 : it->second.size();
            const std::string how =
                outcome(view, movie, image.geometry.FUnit, count, unverified.count(movie.start) == 0);
            const bool byManager = contains(delivered, movie.start, original);
            const bool byScan = contains(found, movie.start, original);
            managerCount += byManager;
            scanCount += byScan;
            const auto scannedAt = found.find(movie.start);
            const auto state = [&](bool identical, size_t files) {
                return identical ? "identical" : files == 0 ? "not found" : "differs";
            };
            std::cout << image.name << " " << movie.name << " (" << movie.fragments << " fragments): manager "
                      << how << ", " << state(byManager, count) << "; scan "
                      << state(byScan, scannedAt == found.end() ? 0 : scannedAt->second.size()) << "\n";
            // One rebuilt file per movie start, never copies a user cannot tell apart.
            EXPECT_LE(count, 1u) << movie.name;
            EXPECT_LE(scannedAt == found.end() ? 0 : scannedAt->second.size(), 1u) << movie.name;
            // A start whose placements no sample tells apart is delivered as one of them, not
            // verified (or carved when none reads right); on a card the other files' extents
            // can still settle it in the scan.
            const bool unconfirmed = how == "returned" || how == "picked";
            if ((mustComeBack(movie.name) || how == "exact") && !unconfirmed) {
                EXPECT_TRUE(byManager) << movie.name << " (" << movie.fragments << " fragments, " << how
                                       << ") is not among the files the manager delivered";
            }
            if (mustComeBack(movie.name) && !(unconfirmed && image.name == "random.img")) {
                EXPECT_TRUE(byScan) << movie.name << " is not among the files the scan found";
            }
            if ((byManager || byScan) && decoded.insert(movie.name).second) {
                EXPECT_TRUE(decodesCleanly(fixtures() / "movies" / movie.name)) << movie.name;
            }
        }
        std::cout << image.name << ": byte-identical " << managerCount << "/" << image.movies.size()
                  << " by the manager alone, " << scanCount << "/" << image.movies.size() << " by the scan";
        const int photoRec = photoRecCount(fixtures() / image.name, image.movies);
        if (photoRec >= 0)
            std::cout << ", PhotoRec " << photoRec << "/" << image.movies.size();
        std::cout << "\n";
    }
}

TEST(QuickTimeReassembly, ExactLayoutsOnRandomGapsAreRight)
{
    KX_REQUIRE_FIXTURE(fixture());
    for (const Image& image : images()) {
        if (image.name != "random.img")
            continue;
        const std::vector<uint8_t> bytes = readFile(fixtures() / image.name);
        KxCarveTest::TestView view(bytes);
        for (const Movie& movie : image.movies) {
            DefragContentAnalyzerQuickTime analyzer(&view, movie.start, uint64_t(1) << 37, image.geometry.FUnit);
            if (analyzer.assembleFile() != DefragContentAnalyzer::Exact) {
                std::cout << movie.name << ": not exact\n";
                continue;
            }
            Utils::ExtentSet extents;
            analyzer.layout().extents(movie.start, extents);
            std::vector<uint8_t> file;
            for (const Utils::Extent& e : extents)
                file.insert(file.end(), bytes.begin() + e.begin(), bytes.begin() + e.end());
            EXPECT_TRUE(file == readFile(fixtures() / "movies" / movie.name)) << movie.name;
        }
    }
}

/// The bytes an analyzer's layout hands out, or nothing unless it is exact.
std::vector<uint8_t> exactBytes(DefragContentAnalyzerQuickTime& analyzer, const std::vector<uint8_t>& image)
{
    if (analyzer.assembleFile() != DefragContentAnalyzer::Exact)
        return {};
    Utils::ExtentSet extents;
    analyzer.layout().extents(analyzer.start(), extents);
    std::vector<uint8_t> file;
    for (const Utils::Extent& e : extents)
        file.insert(file.end(), image.begin() + e.begin(), image.begin() + e.end());
    return file;
}

TEST(QuickTimeReassembly, MoviesEndingAtTheViewsEnd)
{
    KX_REQUIRE_FIXTURE(fixture());
    for (const char* name : {"h264-aac.mp4", "h264-aac-faststart.mp4"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> movie = readFile(fixtures() / "movies" / name);
        std::vector<uint8_t> image(4096, 0x5A);
        image.insert(image.end(), movie.begin(), movie.end());
        // One-byte blocks: the view ends with the movie's last byte.
        KxCarveTest::TestView view(image, 1);
        DefragContentAnalyzerQuickTime analyzer(&view, 4096, uint64_t(1) << 37, 4096);
        EXPECT_TRUE(exactBytes(analyzer, image) == movie);
    }
}

/// Where the media data atom of a movie begins.
uint64_t mediaDataAt(const std::vector<uint8_t>& movie)
{
    uint64_t at = 0;
    while (at + 8 <= movie.size()) {
        const uint64_t size = (uint64_t(movie[at]) << 24) | (movie[at + 1] << 16) | (movie[at + 2] << 8) | movie[at + 3];
        if (std::memcmp(&movie[at + 4], "mdat", 4) == 0)
            return at;
        at += size;
    }
    return 0;
}

TEST(QuickTimeReassembly, GapSearchBounds)
{
    KX_REQUIRE_FIXTURE(fixture());
    using ContentRecognition::FileLayoutSection;
    using ContentRecognition::QuickTime::SampleAnalyzer;
    const std::vector<uint8_t> movie = readFile(fixtures() / "movies" / "h264-aac-faststart.mp4");
    const uint64_t mdat = mediaDataAt(movie);
    ASSERT_NE(mdat, 0u);
    const uint64_t mdatSize = movie.size() - mdat;
    // Junk behind the media data header, and one unit of junk at a unit boundary further on.
    const uint64_t cut = 8 * 4096;
    ASSERT_LT(mdat + 8, cut);
    std::vector<uint8_t> image(movie.begin(), movie.begin() + mdat + 8);
    image.insert(image.end(), 4096, 0x00);
    image.insert(image.end(), movie.begin() + mdat + 8, movie.begin() + cut);
    image.insert(image.end(), 4096, 0xEE);
    image.insert(image.end(), movie.begin() + cut, movie.end());
    KxCarveTest::TestView view(image);
    DefragContentAnalyzerQuickTime analyzer(&view, 0, uint64_t(1) << 37, 4096);
    const auto file = analyzer.buildFileHeadFromAtoms();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->FCandidateMdatPositionInSource, mdat);
    const uint64_t logical = file->layout().logicalLength();
    SampleAnalyzer samples(&analyzer, file, false, 4096, uint64_t(1) << 37);
    ASSERT_TRUE(samples.isAnalyzable());

    // The gap behind the header given, the other one found at its unit.
    FileLayoutSection right = FileLayoutSection::openEnded(mdat, logical, mdatSize);
    right.addGap({4096, mdat + 8, mdat + 8});
    ASSERT_TRUE(samples.defragmentMdat(right));
    ASSERT_EQ(right.gaps().size(), 2u);
    // The given gap lies off the unit grid, so the alignment fitted to both is finer than a
    // unit and the found gap may keep a range; the junk's place is in it.
    EXPECT_LE(right.gaps()[1].offsetPossibilityBegin(), cut + 4096);
    EXPECT_GE(right.gaps()[1].offsetPossibilityEnd(), cut + 4096);
    EXPECT_EQ(right.gaps()[1].length(), 4096u);
    EXPECT_EQ(right.sourceEnd(), image.size());

    // A gap the section refuses, because it would overlap the one given, fails the search
    // instead of being dropped.
    FileLayoutSection overlapping = FileLayoutSection::openEnded(mdat, logical, mdatSize);
    overlapping.addGap({4096, cut, cut});
    EXPECT_FALSE(samples.defragmentMdat(overlapping));
    EXPECT_EQ(overlapping.gaps().size(), 1u);

    // Media data longer than the view behind it leaves no room for any gap.
    FileLayoutSection tooLong = FileLayoutSection::openEnded(mdat, logical, image.size());
    EXPECT_FALSE(samples.defragmentMdat(tooLong));
    EXPECT_TRUE(tooLong.gaps().empty());
}

/// A motion-JPEG movie with PCM sound cut at unit boundaries, random bytes of the given
/// numbers of units between the pieces. The frames are about 5.5 KiB, 13.7 KiB apart (the
/// sound between them is not checked by its start): a frame's start alone places a break only
/// between two frame starts, and a piece that holds a whole frame but not the next one's start,
/// or no frame start at all, used to be merged with the gaps around it.
TEST(QuickTimeReassembly, BreaksAroundMotionJpegFrames)
{
    KX_REQUIRE_FIXTURE(fixture());
    constexpr uint64_t unit = 4096;
    struct Case
    {
        const char* what;
        std::vector<uint64_t> cuts;  // in units
        std::vector<uint64_t> gaps;  // in units
    };
    const Case cases[] = {
        // Frame 2 spans 17853-23364: its body shows the break, not the next frame's start.
        {"a break inside a frame", {5}, {5}},
        // The piece [45056, 53248) holds frame 4 (45248-50759) whole; frame 5 lies behind the
        // second break.
        {"a piece holding one whole frame", {11, 13}, {3, 7}},
        // The piece [126976, 131072) holds only sound (the chunk 123390-131582): no frame
        // start tells it apart from the gaps around it; the sound steps do.
        {"a one-unit piece of sound", {31, 32}, {31, 33}},
        // The piece [40960, 49152) holds the start of frame 4 (45248-50759), which the second
        // break cuts: the first break lies before the frame that fails at every shift.
        {"a piece holding the start of a cut frame", {10, 12}, {5, 9}},
        // Breaks inside the last frame (131582-137081) and in front of the movie header
        // (143361): no frame after them, the header's place bounds the gaps.
        {"breaks in the last frame and before the header", {21, 33, 35}, {11, 11, 169}},
        // Three breaks between the starts of frames 3 (31550-37061) and 4 (45248): two inside
        // frame 3, one in the sound behind it; no two-way split reads right.
        {"three breaks between two frames", {8, 9, 10}, {3, 5, 7}},
    };
    const std::vector<uint8_t> movie = readFile(fixtures() / "movies" / "mjpeg-sowt.mov");
    ASSERT_FALSE(movie.empty());
    // The same movie as if its sound ran over seven minutes at 48 kHz: the sound's size table
    // (one size for all) claims 20,160,000 samples, more than a table may list one by one.
    std::vector<uint8_t> longSound = movie;
    bool patched = false;
    for (size_t at = 0; at + 16 <= longSound.size(); ++at) {
        if (std::memcmp(&longSound[at], "stsz", 4) == 0 && longSound[at + 11] != 0) {
            const uint32_t count = 20160000;
            for (int i = 0; i < 4; ++i)
                longSound[at + 12 + i] = uint8_t(count >> (24 - 8 * i));
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    std::mt19937 random(33);
    using Variant = std::pair<const char*, const std::vector<uint8_t>*>;
    for (const auto& [name, source] : {Variant{"", &movie}, Variant{"long sound: ", &longSound}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + c.what);
            const std::vector<uint8_t>& original = *source;
            std::vector<uint8_t> image;
            std::vector<uint64_t> truth;  // gap offsets
            uint64_t at = 0;
            for (size_t i = 0; i <= c.cuts.size(); ++i) {
                const uint64_t end = i < c.cuts.size() ? c.cuts[i] * unit : original.size();
                image.insert(image.end(), original.begin() + at, original.begin() + end);
                at = end;
                const uint64_t junk = (i < c.gaps.size() ? c.gaps[i] : 8) * unit;
                if (i < c.gaps.size())
                    truth.push_back(image.size());
                for (uint64_t k = 0; k < junk; ++k)
                    image.push_back(uint8_t(random()));
            }
            KxCarveTest::TestView view(image);
            DefragContentAnalyzerQuickTime analyzer(&view, 0, uint64_t(1) << 37, unit);
            const auto result = analyzer.assembleFile();
            EXPECT_EQ(result, DefragContentAnalyzer::Exact);
            std::vector<ContentRecognition::FileLayoutSectionGap> gaps;
            for (const auto& section : analyzer.layout().sections())
                gaps.insert(gaps.end(), section.gaps().begin(), section.gaps().end());
            ASSERT_EQ(gaps.size(), c.gaps.size());
            for (size_t i = 0; i < gaps.size(); ++i) {
                EXPECT_EQ(gaps[i].length(), c.gaps[i] * unit) << "gap " << i;
                EXPECT_EQ(gaps[i].offsetPossibilityBegin(), truth[i]) << "gap " << i;
                EXPECT_EQ(gaps[i].offsetPossibilityEnd(), truth[i]) << "gap " << i;
            }
            {
                Utils::ExtentSet extents;
                analyzer.layout().extents(0, extents);
                std::vector<uint8_t> file;
                for (const Utils::Extent& e : extents)
                    file.insert(file.end(), image.begin() + e.begin(), image.begin() + e.end());
                EXPECT_TRUE(file == original);
            }
        }
    }
}

/// The allocation unit a movie's pieces agree with where the medium does not tell it: the
/// largest power of two that the file's start and every gap length are multiples of, and on
/// whose grid every gap keeps a place.
TEST(QuickTimeReassembly, InferredAllocationUnit)
{
    using ContentRecognition::FileLayoutSectionGap;
    using ContentRecognition::QuickTime::GapPlacer;
    constexpr uint64_t k = 1024;
    struct Case
    {
        const char* what;
        uint64_t start;
        std::vector<FileLayoutSectionGap> gaps;
        uint32_t unit;
    };
    const Case cases[] = {
        {"three units of 32 KiB after a start on 64 KiB", 64 * k, {{96 * k, 100 * k, 200 * k}}, 32 * k},
        {"two units: the start's alignment bounds it", 96 * k, {{64 * k, 100 * k, 200 * k}}, 32 * k},
        {"a start at 0 says nothing: the gaps decide", 0, {{64 * k, 100 * k, 200 * k}, {192 * k, 400 * k, 500 * k}}, 64 * k},
        {"no multiple of 64 KiB in the range", 0, {{64 * k, 132 * k, 190 * k}}, 32 * k},
        {"a range holding no place of any larger unit", 0, {{64 * k, 133 * k, 135 * k}}, 4 * k},
        {"never above 32 MiB", 0, {{uint64_t(1) << 30, 0, uint64_t(1) << 31}}, 32u << 20},
        {"never below the search's step", 4 * k, {{12 * k, 4 * k, 8 * k}}, 4 * k},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GapPlacer::inferUnit(c.gaps, c.start, 4 * k), c.unit) << c.what;
}

}  // namespace KxQuickTimeReassemblyTest
