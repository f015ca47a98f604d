// JPEG reassembly: the Huffman look-up against a bit-by-bit walk of the code tree, the scan
// decoder's reading against the bit-by-bit reference on every fixture photo whole and cut, the
// assembler on edited copies of a real photo, and the handler in the reassembly manager on images made by
// make_fragmented_jpegs.py (photos cut at unit boundaries with foreign data between the pieces,
// and a photo that mcopy wrote into the hole of a deleted file on a FAT volume).

#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/Jpeg/DefragContentHandlerJpeg.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"
#include "Utils/ExtentSet.h"

#include "JpegReferenceDecoder.h"
#include "KxTest/LogCapture.h"
#include "KxTest/TestEnv.h"
#include "Log/ELogLevel.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

namespace KxJpegReassemblyTest
{

using ContentRecognition::AllocationGeometry;
using ContentRecognition::DefragManager;
using ContentRecognition::FileLayout;
using ContentRecognition::Jpeg::JpegAssembler;
using ContentRecognition::Jpeg::JpegHuffmanTable;

const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_fragmented_jpegs.py",
                                     {},
                                     {"convert", "cjpeg", "jpegtran", "mkfs.fat", "mcopy"}});
}

std::filesystem::path fixtures() { return fixture().FFolder; }

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct FixtureFile
{
    std::string image, name;
    uint64_t start = 0;
    size_t gaps = 0;
};

std::vector<FixtureFile> manifest(const std::string& image)
{
    std::vector<FixtureFile> files;
    std::ifstream in(fixtures() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FixtureFile f;
        uint64_t span = 0, size = 0;
        std::string digest;
        fields >> f.image >> f.name >> f.start >> span >> size >> digest;
        uint64_t offset = 0, length = 0;
        while (fields >> offset >> length)
            ++f.gaps;
        if (f.image == image)
            files.push_back(f);
    }
    return files;
}

/// The slot table of the program with the JPEG handler filled in.
ContentRecognition::DefragHandlerSlots jpegSlots()
{
    ContentRecognition::DefragHandlerSlots slots = ContentRecognition::defaultDefragHandlerSlots();
    slots[ContentRecognition::JpegSlot].FCreateHandler = [](DefragManager& manager) {
        return std::make_shared<ContentRecognition::Jpeg::DefragContentHandlerJpeg>(&manager);
    };
    return slots;
}

struct Scan
{
    std::map<uint64_t, std::vector<uint8_t>> delivered;  ///< by start: the saved bytes
    std::vector<uint64_t> returned;
};

Scan reassemble(const std::vector<uint8_t>& image, std::vector<AllocationGeometry> geometry = {})
{
    KxCarveTest::TestView view(image);
    DefragManager manager(&view, std::move(geometry), jpegSlots());
    manager.finalize();
    Scan scan;
    while (manager.assembledFileCount() != 0) {
        const ContentRecognition::FoundFile found = manager.takeAssembledFile();
        std::vector<uint8_t> bytes;
        for (const Utils::Extent& e : found.extents)
            bytes.insert(bytes.end(), image.begin() + e.begin(), image.begin() + e.end());
        scan.delivered[found.extents.begin()->begin()] = bytes;
    }
    while (manager.returnedStartCount() != 0)
        scan.returned.push_back(manager.takeReturnedStart().FOffset);
    return scan;
}

TEST(JpegReassembly, CutPhotosComeBackByteExact)
{
    KX_REQUIRE_FIXTURE(fixture());
    const std::vector<uint8_t> image = readFile(fixtures() / "raw.img");
    const Scan scan = reassemble(image);
    for (const FixtureFile& f : manifest("raw.img")) {
        const std::vector<uint8_t> original = readFile(fixtures() / f.name);
        if (f.name == "prog.jpg") {
            // Progressive scans are not decoded: the start goes back to the recognizers.
            EXPECT_EQ(scan.delivered.count(f.start), 0u);
            EXPECT_NE(std::find(scan.returned.begin(), scan.returned.end(), f.start), scan.returned.end());
            continue;
        }
        const auto it = scan.delivered.find(f.start);
        ASSERT_NE(it, scan.delivered.end()) << f.name << " (" << f.gaps << " gaps) not assembled";
        EXPECT_TRUE(it->second == original) << f.name << " differs from the original";
    }
}

TEST(JpegReassembly, PhotoInTheHoleOfADeletedFileOnFat)
{
    KX_REQUIRE_FIXTURE(fixture());
    const std::vector<uint8_t> image = readFile(fixtures() / "fat.img");
    std::ifstream geometryFile(fixtures() / "geometry.txt");
    std::string name;
    uint32_t unit = 0;
    uint64_t origin = 0;
    geometryFile >> name >> unit >> origin;
    const std::vector<FixtureFile> files = manifest("fat.img");
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files[1].gaps, 1u) << "mcopy did not fragment the photo";
    const Scan scan = reassemble(image, {AllocationGeometry{origin, image.size(), unit, origin}});
    for (const FixtureFile& f : files) {
        const auto it = scan.delivered.find(f.start);
        ASSERT_NE(it, scan.delivered.end()) << f.name;
        EXPECT_TRUE(it->second == readFile(fixtures() / f.name)) << f.name;
    }
}

/// The assembler over bytes in memory: the layout's logical length, or 0 on failure.
uint64_t assembledLength(std::vector<uint8_t> bytes, uint32_t unit, uint32_t* images = nullptr)
{
    KxCarveTest::TestView view(std::move(bytes));
    JpegAssembler assembler(view, unit, uint64_t(1) << 30);
    FileLayout layout;
    if (!assembler.assemble(layout))
        return 0;
    if (images != nullptr)
        *images = assembler.imageCount();
    EXPECT_TRUE(layout.isComplete());
    return layout.logicalLength();
}

size_t find(const std::vector<uint8_t>& bytes, uint8_t a, uint8_t b)
{
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == a && bytes[i + 1] == b)
            return i;
    return bytes.size();
}

TEST(JpegAssembler, ImagesEndAtTheirEoi)
{
    KX_REQUIRE_FIXTURE(fixture());
    const std::vector<uint8_t> photo = readFile(fixtures() / "whole.jpg");
    ASSERT_EQ(photo.size() % 32, 0u) << "the cases below rely on the photo's size";
    const uint64_t size = photo.size();
    auto withTail = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> out = photo;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    std::vector<uint8_t> twice = withTail(photo);
    std::vector<uint8_t> filled = photo;
    filled.insert(filled.end() - 2, {0xFF, 0xFF, 0xFF});
    std::vector<uint8_t> progressive = photo;
    progressive[find(photo, 0xFF, 0xC0) + 1] = 0xC2;
    std::vector<uint8_t> truncated(photo.begin(), photo.end() - 2);
    std::vector<uint8_t> cutScan(photo.begin(), photo.begin() + photo.size() / 2);
    std::vector<uint8_t> noFrame = photo;
    noFrame[find(photo, 0xFF, 0xC0) + 1] = 0xFE;  // the frame header becomes a comment

    struct Case
    {
        const char* what;
        const std::vector<uint8_t>& bytes;
        uint32_t unit;
        uint64_t length;
        uint32_t images;
    };
    const std::vector<uint8_t> zerosAfter = withTail(std::vector<uint8_t>(5000, 0));
    const std::vector<uint8_t> trailingSoi = withTail({0xFF, 0xD8, 0xFF, 0xD9});
    const Case cases[] = {
        {"one photo", photo, 4096, size, 1},
        {"zeros after the EOI", zerosAfter, 4096, size, 1},
        {"a second photo behind the EOI off the grid", twice, 4096, 2 * size, 2},
        {"a second photo on a unit start stays its own", twice, 32, size, 1},
        {"an image without a scan behind the EOI", trailingSoi, 4096, size, 1},
        {"fill bytes before the EOI stay in the file", filled, 4096, size + 3, 1},
        {"progressive frame", progressive, 4096, 0, 0},
        {"no EOI", truncated, 4096, 0, 0},
        {"data ends inside the scan", cutScan, 4096, 0, 0},
        {"scan without frame header", noFrame, 4096, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t images = 0;
        EXPECT_EQ(assembledLength(c.bytes, c.unit, &images), c.length) << c.what;
        EXPECT_EQ(images, c.images) << c.what;
    }
}

TEST(JpegAssembler, GapsOfTheUnitGrid)
{
    KX_REQUIRE_FIXTURE(fixture());
    // A photo cut twice with 2 and 1 units of random bytes between the pieces, at 512-byte units.
    const std::vector<uint8_t> photo = readFile(fixtures() / "p444.jpg");
    const uint32_t unit = 512;
    const size_t first = photo.size() / 3 / unit * unit;
    const size_t second = photo.size() * 2 / 3 / unit * unit;
    std::mt19937 rng(5);
    auto noise = [&](size_t n) {
        std::vector<uint8_t> out(n);
        for (uint8_t& b : out)
            b = static_cast<uint8_t>(rng());
        return out;
    };
    std::vector<uint8_t> bytes(photo.begin(), photo.begin() + first);
    const std::vector<uint8_t> a = noise(2 * unit), b = noise(unit);
    bytes.insert(bytes.end(), a.begin(), a.end());
    bytes.insert(bytes.end(), photo.begin() + first, photo.begin() + second);
    bytes.insert(bytes.end(), b.begin(), b.end());
    bytes.insert(bytes.end(), photo.begin() + second, photo.end());

    KxCarveTest::TestView view(bytes);
    JpegAssembler assembler(view, unit, uint64_t(1) << 30);
    FileLayout layout;
    ASSERT_TRUE(assembler.assemble(layout)) << assembler.failure();
    EXPECT_EQ(layout.logicalLength(), photo.size());
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    for (const auto& section : layout.sections())
        for (const auto& gap : section.gaps())
            gaps.emplace_back(gap.offset(), gap.length());
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{first, 2 * unit},
                                                                 {second + 2 * unit, unit}};
    EXPECT_EQ(gaps, expected);

    // The same breaks with a span too short for any gap: no file.
    JpegAssembler narrow(view, unit, unit);
    EXPECT_FALSE(narrow.assemble(layout));

    // The assembly's lines: begin and end always, the gap search's trace lines only when
    // verbose (they come for every trial).
    for (const bool verbose : {false, true}) {
        KxLogTest::ScopedCapture log(Log::llTrace);
        JpegAssembler logged(view, unit, uint64_t(1) << 30);
        logged.setVerbose(verbose);
        logged.setAbsolutePosition(0x2000);
        ASSERT_TRUE(logged.assemble(layout));
        std::vector<std::string> messages;
        bool trace = false;
        for (const auto& line : log.lines()) {
            messages.push_back(line->message());
            trace |= line->level() == Log::llTrace;
        }
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages.front(), "Assembly begin: AbsolutePos=2000");
        EXPECT_EQ(messages.back().rfind("Assembly end, fragmented success: AbsolutePos=2000", 0), 0u)
            << messages.back();
        EXPECT_EQ(trace, verbose);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Found gap: FailingPositionRounded=" +
                                                                   ContentRecognition::Jpeg::hex(first) +
                                                                   " GapSize=" +
                                                                   ContentRecognition::Jpeg::hex(2 * unit)),
                  verbose ? 1 : 0);
    }
    KxLogTest::ScopedCapture log(Log::llTrace);
    EXPECT_FALSE(narrow.assemble(layout));
    ASSERT_GE(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[log.lines().size() - 3]->message().rfind("Failing: Could not find gap. X=", 0), 0u);
    EXPECT_EQ(log.lines()[log.lines().size() - 2]->message().rfind("Failing: Could not parse segment. ", 0), 0u);
    EXPECT_EQ(log.lastMessage().rfind("Assembly end, failure: ", 0), 0u) << log.lastMessage();
}

/// The assembler over bytes in memory: the assembled file's bytes, empty on failure.
std::vector<uint8_t> assembledBytes(const std::vector<uint8_t>& bytes, uint32_t unit)
{
    KxCarveTest::TestView view(bytes);
    JpegAssembler assembler(view, unit, uint64_t(1) << 30);
    FileLayout layout;
    if (!assembler.assemble(layout))
        return {};
    Utils::ExtentSet extents;
    layout.extents(0, extents);
    std::vector<uint8_t> out;
    for (const Utils::Extent& e : extents)
        out.insert(out.end(), bytes.begin() + e.begin(), bytes.begin() + e.end());
    return out;
}

TEST(JpegAssembler, ZerosAfterACutInARestartIntervalAreFound)
{
    KX_REQUIRE_FIXTURE(fixture());
    // Zeros decode cleanly with the standard tables, so a break is often noticed only at the
    // next restart marker, units after it. The photo has a marker at each MCU row; it is cut at
    // every 512-byte boundary of a stretch of its scan with one or three units of zeros. Marker
    // numbers repeat every 8 intervals, so a gap of 8 intervals of the photo's own data can pass
    // for the break: a few cuts fail (the start is then carved), none gives another file.
    const std::vector<uint8_t> photo = readFile(fixtures() / "rst.jpg");
    const uint32_t unit = 512;
    const size_t from = photo.size() * 2 / 5 / unit * unit;
    std::vector<std::string> missed, wrong;
    size_t cuts = 0;
    for (size_t cut = from; cut < from + 16 * unit; cut += unit) {
        for (uint32_t units : {1u, 3u}) {
            std::vector<uint8_t> bytes(photo.begin(), photo.begin() + cut);
            bytes.insert(bytes.end(), units * unit, 0);
            bytes.insert(bytes.end(), photo.begin() + cut, photo.end());
            ++cuts;
            const std::vector<uint8_t> file = assembledBytes(bytes, unit);
            const std::string name = std::to_string(cut) + "+" + std::to_string(units);
            if (file.empty())
                missed.push_back(name);
            else if (file != photo)
                wrong.push_back(name);
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong files, first " << wrong.front();
    EXPECT_LE(missed.size(), cuts / 6) << missed.size() << " of " << cuts << " cuts missed, first "
                                       << missed.front();
}

TEST(JpegAssembler, BreaksJustBeforeAMarkerAreBridged)
{
    KX_REQUIRE_FIXTURE(fixture());
    // Trials whose bytes behind the gap stop the reader too soon for the MCUs still to come are
    // refused without decoding: a break a few bytes before a restart marker must still be
    // bridged, there the MCUs before the marker are all the trial needs. Two units of random
    // bytes, so the right gap is not the first trial.
    std::mt19937 rng(9);
    struct Case
    {
        const char* name;
        uint8_t first, last;  // marker codes the cuts lie just before (within 64 bytes)
        uint32_t unit;
        size_t cuts;
    };
    const Case cases[] = {{"rst.jpg", 0xD0, 0xD7, 512, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> noise(2 * c.unit);
        for (uint8_t& b : noise)
            b = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> photo = readFile(fixtures() / c.name);
        size_t tried = 0;
        for (size_t at = find(photo, 0xFF, 0xDA) + c.unit; at + 1 < photo.size() && tried < c.cuts;
             ++at) {
            if (photo[at] != 0xFF || photo[at + 1] < c.first || photo[at + 1] > c.last ||
                at % c.unit >= 64)
                continue;
            const size_t cut = at / c.unit * c.unit;
            std::vector<uint8_t> bytes(photo.begin(), photo.begin() + cut);
            bytes.insert(bytes.end(), noise.begin(), noise.end());
            bytes.insert(bytes.end(), photo.begin() + cut, photo.end());
            EXPECT_TRUE(assembledBytes(bytes, c.unit) == photo) << c.name << " cut at " << cut;
            ++tried;
        }
        EXPECT_EQ(tried, c.cuts) << c.name << ": too few markers close behind a unit start";
    }
}

TEST(JpegAssembler, PiecesShorterThanATrialWithRestartMarkers)
{
    KX_REQUIRE_FIXTURE(fixture());
    // A trial decodes 200 MCUs and past the next marker, more than a short piece holds. A
    // restart marker with the right number behind the gap shows the piece is the photo's; at
    // the scan's end zeros decode as the last MCUs until the end of image is missing.
    const std::vector<uint8_t> photo = readFile(fixtures() / "rst.jpg");
    const uint32_t unit = 512;
    const size_t middle = photo.size() / 2 / unit * unit;
    const size_t last = (photo.size() - 700) / unit * unit;
    struct Case
    {
        const char* what;
        std::vector<std::pair<size_t, std::vector<uint8_t>>> cuts;  ///< where, what comes between
    };
    const std::vector<uint8_t> random = [] {
        std::mt19937 rng(7);
        std::vector<uint8_t> out(2 * 512);
        for (uint8_t& b : out)
            b = static_cast<uint8_t>(rng());
        return out;
    }();
    const Case cases[] = {
        {"a piece of 4 units between random bytes and 0xFF",
         {{middle, random}, {middle + 4 * unit, std::vector<uint8_t>(3 * unit, 0xFF)}}},
        {"a piece of 8 units between zeros and random bytes",
         {{middle, std::vector<uint8_t>(2 * unit, 0)}, {middle + 8 * unit, random}}},
        {"zeros before the last piece", {{last, std::vector<uint8_t>(3 * unit, 0)}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        size_t from = 0;
        for (const auto& [at, between] : c.cuts) {
            bytes.insert(bytes.end(), photo.begin() + int64_t(from), photo.begin() + int64_t(at));
            bytes.insert(bytes.end(), between.begin(), between.end());
            from = at;
        }
        bytes.insert(bytes.end(), photo.begin() + int64_t(from), photo.end());
        EXPECT_TRUE(assembledBytes(bytes, unit) == photo) << c.what;
    }
}

TEST(JpegAssembler, OnlyFittingGapsMakeTheScanSection)
{
    // The scan segment [100, 10000) at 4 KiB units; the data extents are relative to the view.
    using Gap = ContentRecognition::FileLayoutSectionGap;
    using Extents = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case
    {
        const char* what;
        std::vector<Gap> gaps;
        Extents extents;  ///< empty: refused
    };
    const Case cases[] = {
        {"one gap", {Gap(4096, 4096, 4096)}, {{100, 4096}, {8192, 10000}}},
        {"two gaps", {Gap(1024, 1024, 1024), Gap(4096, 4096, 4096)}, {{100, 1024}, {2048, 4096}, {8192, 10000}}},
        {"touching gaps become one", {Gap(1024, 2048, 2048), Gap(2048, 3072, 3072)}, {{100, 2048}, {5120, 10000}}},
        {"a gap where the segment begins", {Gap(1024, 100, 100)}, {}},
        {"a gap inside the one before", {Gap(2048, 2048, 2048), Gap(1024, 3072, 3072)}, {}},
        {"a gap up to the segment's end", {Gap(1808, 8192, 8192)}, {}},
        {"a gap past the segment's end", {Gap(4096, 8192, 8192)}, {}},
        {"an open gap", {Gap(1024, 1024, 2048)}, {}},
    };
    for (const Case& c : cases) {
        ContentRecognition::FileLayoutSection section;
        const bool fits = JpegAssembler::scanSection(100, 10000, 7, 1024, c.gaps, section);
        EXPECT_EQ(fits, !c.extents.empty()) << c.what;
        if (!fits)
            continue;
        Utils::ExtentSet extents;
        section.appendDataExtents(0, extents);
        Extents got;
        for (const Utils::Extent& e : extents)
            got.emplace_back(e.begin(), e.end());
        EXPECT_EQ(got, c.extents) << c.what;
        EXPECT_EQ(section.parentBegin(), 7u) << c.what;
    }
}

TEST(JpegHuffmanTable, LookUpMatchesTheTreeWalk)
{
    struct Case
    {
        const char* what;
        std::array<uint8_t, 16> counts;
        bool valid;
    };
    const Case cases[] = {
        {"standard luminance DC", {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, true},
        {"standard luminance AC", {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125}, true},
        {"one 1-bit code", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"only 16-bit codes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}, true},
        {"three 1-bit codes", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"no codes", {}, false},
    };
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        std::vector<uint8_t> symbols;
        for (uint8_t count : c.counts)
            for (uint8_t i = 0; i < count; ++i)
                symbols.push_back(static_cast<uint8_t>(symbols.size() * 7 + 3));
        JpegHuffmanTable table;
        KxJpegReference::HuffmanTree tree;
        const uint32_t count = static_cast<uint32_t>(symbols.size());
        ASSERT_EQ(table.build(c.counts.data(), symbols.data(), count), c.valid) << c.what;
        ASSERT_EQ(tree.build(c.counts.data(), symbols.data(), count), c.valid) << c.what;
        if (!c.valid)
            continue;
        for (uint32_t bits = 0; bits < 65536; bits += 1 + rng() % 7) {
            uint8_t symbol = 0, length = 0, refSymbol = 0, refLength = 0;
            table.decode(bits, symbol, length);
            tree.decode(bits, refSymbol, refLength);
            ASSERT_EQ(length, refLength) << c.what << " bits " << bits;
            if (length != 0) {
                ASSERT_EQ(symbol, refSymbol) << c.what << " bits " << bits;
            }
        }
    }
}

/// The fixture photos (every JPEG file the fixture script wrote), by name.
std::map<std::string, std::vector<uint8_t>> fixturePhotos()
{
    std::map<std::string, std::vector<uint8_t>> photos;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures()))
        if (entry.path().extension() == ".jpg")
            photos[entry.path().filename().string()] = readFile(entry.path());
    return photos;
}

/// The assembler over bytes with the decoder's own reading, and again with the fast and the
/// reference readings side by side: both give the same file (or failure), and every position
/// on the way is the same.
void expectReadingsAgree(const std::vector<uint8_t>& bytes, uint32_t unit, const std::string& what)
{
    using namespace KxJpegReference;
    KxCarveTest::TestView view(bytes);
    const AssemblyResult fast = assemble(view, unit, uint64_t(1) << 30, Reading::Fast);
    LockstepReport report;
    const AssemblyResult reference = assemble(view, unit, uint64_t(1) << 30, Reading::Lockstep, &report);
    EXPECT_TRUE(report.FMismatch.empty()) << what << ": " << report.FMismatch;
    EXPECT_EQ(fast.FAssembled, reference.FAssembled) << what << ": " << fast.FFailure << " / " << reference.FFailure;
    EXPECT_EQ(fast.FExtents, reference.FExtents) << what;
    EXPECT_EQ(fast.FFailure, reference.FFailure) << what;
}

TEST(JpegScanDecoder, ReferenceReadsTheFixturesAlike)
{
    KX_REQUIRE_FIXTURE(fixture());
    const auto photos = fixturePhotos();
    ASSERT_FALSE(photos.empty());
    for (const auto& [name, bytes] : photos)
        expectReadingsAgree(bytes, 4096, name);
    // Each file of the images from its start, at the image's unit (4 KiB unless the geometry
    // file names another).
    std::map<std::string, uint32_t> units;
    std::ifstream geometry(fixtures() / "geometry.txt");
    std::string image;
    uint32_t unit = 0;
    uint64_t origin = 0;
    while (geometry >> image >> unit >> origin)
        units[image] = unit;
    std::map<std::string, std::vector<uint8_t>> images;
    std::ifstream list(fixtures() / "manifest.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string name;
        uint64_t start = 0;
        fields >> image >> name >> start;
        if (!images.count(image))
            images[image] = readFile(fixtures() / image);
        const std::vector<uint8_t>& all = images[image];
        if (start >= all.size())
            continue;
        const std::vector<uint8_t> from(all.begin() + start, all.end());
        expectReadingsAgree(from, units.count(image) ? units[image] : 4096, image + ":" + name);
    }
}

/// The photo with symbol number index of its first Huffman table of the class replaced
/// (unchanged when none comes before the first scan, as in a progressive photo).
std::vector<uint8_t> withSymbol(std::vector<uint8_t> photo, uint8_t tableClass, size_t index, uint8_t symbol)
{
    for (size_t at = 2; at + 4 < photo.size() && photo[at] == 0xFF && photo[at + 1] != 0xDA;) {
        const size_t end = at + 2 + (size_t(photo[at + 2]) << 8 | photo[at + 3]);
        for (size_t table = at + 4; photo[at + 1] == 0xC4 && table + 17 < std::min(end, photo.size());) {
            size_t count = 0;
            for (size_t i = 1; i <= 16; ++i)
                count += photo[table + i];
            if (photo[table] >> 4 == tableClass && index < count && table + 17 + index < photo.size()) {
                photo[table + 17 + index] = symbol;
                return photo;
            }
            table += 17 + count;
        }
        at = end;
    }
    return photo;
}

TEST(JpegScanDecoder, ReferenceReadsCutPhotosAlike)
{
    KX_REQUIRE_FIXTURE(fixture());
    // Every photo cut twice inside its scan at 512-byte units, with what fills real gaps and
    // what trips the reading: data that does not decode, zeros and same-table scan data that
    // may, runs of FF (fill up to 256 bytes, erased flash beyond), a flipped byte, the end of
    // the data inside the scan; and tables with a symbol no baseline code may have.
    const auto photos = fixturePhotos();
    const std::vector<uint8_t>& other = photos.begin()->second;
    const uint32_t unit = 512;
    std::mt19937 rng(11);
    struct Mutation
    {
        const char* what;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, size_t)> apply;
    };
    const auto insert = [](const std::vector<uint8_t>& photo, size_t cut, std::vector<uint8_t> fill) {
        std::vector<uint8_t> out(photo.begin(), photo.begin() + cut);
        out.insert(out.end(), fill.begin(), fill.end());
        out.insert(out.end(), photo.begin() + cut, photo.end());
        return out;
    };
    const Mutation mutations[] = {
        {"2 units of random bytes",
         [&](const auto& p, size_t cut) {
             std::vector<uint8_t> fill(2 * unit);
             for (uint8_t& b : fill)
                 b = static_cast<uint8_t>(rng());
             return insert(p, cut, fill);
         }},
        {"3 units of zeros", [&](const auto& p, size_t cut) { return insert(p, cut, std::vector<uint8_t>(3 * unit, 0)); }},
        {"1 unit of FF", [&](const auto& p, size_t cut) { return insert(p, cut, std::vector<uint8_t>(unit, 0xFF)); }},
        {"256 and 257 FF bytes in the data",
         [&](const auto& p, size_t cut) {
             std::vector<uint8_t> out = p;
             std::fill_n(out.begin() + cut - 300, 256, 0xFF);
             std::fill_n(out.begin() + cut + 100, 257, 0xFF);
             return out;
         }},
        {"another photo's scan data",
         [&](const auto& p, size_t cut) {
             const size_t from = other.size() / 2 / unit * unit;
             return insert(p, cut, std::vector<uint8_t>(other.begin() + from, other.begin() + from + 2 * unit));
         }},
        {"a flipped byte",
         [&](const auto& p, size_t cut) {
             std::vector<uint8_t> out = p;
             out[cut + 17] ^= 0x5A;
             return out;
         }},
        {"the data ends in the scan", [&](const auto& p, size_t cut) { return std::vector<uint8_t>(p.begin(), p.begin() + cut + 7); }},
        {"a DC size of 12 bits", [&](const auto& p, size_t) { return withSymbol(p, 0, 0, 12); }},
        {"an AC size of 11 bits", [&](const auto& p, size_t) { return withSymbol(p, 1, 0, 0x0B); }},
        {"an end-of-band run", [&](const auto& p, size_t) { return withSymbol(p, 1, 1, 0xE0); }},
    };
    for (const auto& [name, photo] : photos) {
        for (double fraction : {0.35, 0.7}) {
            const size_t cut = static_cast<size_t>(photo.size() * fraction) / unit * unit;
            for (const Mutation& m : mutations)
                expectReadingsAgree(m.apply(photo, cut), unit, name + " at " + std::to_string(cut) + ", " + m.what);
        }
    }
}

/// A view whose reads of one range throw Utils::DataAccessError, as readers above a view that
/// cannot supply bytes do.
class ThrowingView : public KxCarveTest::TestView
{
public:
    using TestView::TestView;
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset < FThrowEnd && FThrowBegin < offset + length)
            throw Utils::DataAccessError{offset, length};
        return TestView::getData(offset, length);
    }
    uint64_t FThrowBegin = 0;
    uint64_t FThrowEnd = 0;
};

TEST(JpegHandler, AnExceptionThatIsNoStdExceptionFailsTheAssemblyAndTheStartIsCarved)
{
    KX_REQUIRE_FIXTURE(fixture());
    std::vector<uint8_t> bytes(8192, 0);
    const std::vector<uint8_t> photo = readFile(fixtures() / "whole.jpg");
    bytes.insert(bytes.end(), photo.begin(), photo.end());
    ThrowingView view(bytes);
    view.FThrowBegin = 8192 + photo.size() / 2;
    view.FThrowEnd = view.FThrowBegin + 512;
    DefragManager manager(&view, {}, jpegSlots());
    KxLogTest::ScopedCapture log(Log::llWarning);
    EXPECT_NO_THROW(manager.finalize());
    EXPECT_EQ(manager.assembledFileCount(), 0u);
    ASSERT_EQ(manager.returnedStartCount(), 1u);
    EXPECT_EQ(manager.takeReturnedStart().FOffset, 8192u);
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line->message().find("Exception during analysis") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(JpegHandler, CandidatesLieOnTheGrid)
{
    std::vector<uint8_t> bytes(64 * 1024, 0);
    for (uint64_t at : {512u, 4097u, 8192u, 12288u})
        std::copy_n(std::begin(ContentRecognition::Jpeg::DefragContentHandlerJpeg::Signature), 3, bytes.begin() + at);
    bytes[12290] = 0x00;  // FF D8 00 is no candidate
    KxCarveTest::TestView view(bytes);
    DefragManager manager(&view, {}, jpegSlots());
    ContentRecognition::Jpeg::DefragContentHandlerJpeg handler(&manager);
    EXPECT_EQ(handler.findNextHeader(view, 0, bytes.size()), 8192u);
    EXPECT_EQ(handler.findNextHeader(view, 8193, bytes.size()), Utils::DataView::NotFound);
    EXPECT_EQ(handler.findNextHeader(view, 0, 8192), Utils::DataView::NotFound);
    // Every candidate fails here (no image) and goes back to the recognizers.
    manager.finalize();
    EXPECT_EQ(manager.assembledFileCount(), 0u);
    ASSERT_EQ(manager.returnedStartCount(), 1u);
    EXPECT_EQ(manager.takeReturnedStart().FOffset, 8192u);
}

}  // namespace KxJpegReassemblyTest
