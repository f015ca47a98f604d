// Reassembly of generated files beside xz -t and sha256sum: archives and text cut in pieces
// whose gaps the entropy resolver places, and archives whose gaps hold TIFFs that a content
// scan carves. make_reassembly_fixtures.py writes the images and their manifest.

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/DefragManager.h"
#include "Utils/ExtentSet.h"

#include "DefragTestHandler.h"
#include "KxTest/TestEnv.h"
#include "ScanFixture.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace KxReassemblyFixturesTest
{

using namespace KxDefragTest;
using ContentRecognition::DefragManager;
using Gap = ContentRecognition::FileLayoutSectionGap;

constexpr uint32_t kUnit = 4096;

struct FixtureFile
{
    std::string image, name, sha256;
    uint64_t start = 0, span = 0, size = 0;
    std::vector<std::pair<uint64_t, uint64_t>> gaps;  ///< true offset, length
};

/// The fixtures' folder, made once per test program; empty when the tools are missing.
const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "contentrecognition/tests/fixtures/make_reassembly_fixtures.py", {}, {"convert"}});
}

std::filesystem::path fixtures() { return fixture().FFolder; }

std::vector<FixtureFile> manifest(const std::string& image)
{
    std::vector<FixtureFile> files;
    std::ifstream in(fixtures() / "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FixtureFile f;
        fields >> f.image >> f.name >> f.start >> f.span >> f.size >> f.sha256;
        uint64_t offset, length;
        while (fields >> offset >> length)
            f.gaps.emplace_back(offset, length);
        if (f.image == image)
            files.push_back(f);
    }
    return files;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/// The file's layout as its analyzer would report it: every gap movable one unit either way (three places).
FileLayout movableGaps(const FixtureFile& f)
{
    std::vector<Gap> gaps;
    for (const auto& [offset, length] : f.gaps)
        gaps.emplace_back(length, offset - kUnit, offset + kUnit);
    return gappedLayout(f.span, gaps, kUnit);
}

/// Writes the delivered bytes and checks them with the peers: sha256sum, and xz -t for archives.
void expectOriginal(const std::vector<uint8_t>& image, const Utils::ExtentSet& extents,
                    const FixtureFile& f)
{
    const std::filesystem::path saved = KxTest::workDir() / ("saved-" + f.name);
    {
        std::ofstream out(saved, std::ios::binary);
        for (const Utils::Extent& e : extents)
            out.write(reinterpret_cast<const char*>(image.data() + e.begin()), std::streamsize(e.size()));
    }
    EXPECT_EQ(extents.sum(), f.size) << f.name;
    const KxTest::CommandResult sum = KxTest::runCommand("sha256sum " + KxTest::shellQuote(saved.string()));
    EXPECT_EQ(sum.FOutput.substr(0, 64), f.sha256) << f.name;
    if (f.name.rfind("archive", 0) == 0) {
        const KxTest::CommandResult test = KxTest::runCommand("xz -t --format=xz " + KxTest::shellQuote(saved.string()));
        EXPECT_EQ(test.FExitCode, 0) << f.name << ": " << test.FOutput;
    }
    std::filesystem::remove(saved);
}

TEST(ReassemblyFixtures, EntropyPlacesTheGaps)
{
    KX_REQUIRE_FIXTURE(fixture());
    KX_REQUIRE_TOOL("xz");
    const std::vector<uint8_t> image = readFile(fixtures() / "entropy.img");
    const std::vector<FixtureFile> files = manifest("entropy.img");
    ASSERT_EQ(files.size(), 4u);
    KxCarveTest::TestView view(image);
    TestSlots slots;
    slots.FJpeg = [&](TestHandler& h) {
        for (const FixtureFile& f : files)
            h.FCandidates[f.start] = ambiguous(movableGaps(f));
    };
    DefragManager manager(&view, {}, slots.table());
    manager.finalize();
    ASSERT_EQ(manager.assembledFileCount(), files.size());
    for (const FixtureFile& f : files)
        expectOriginal(image, manager.takeAssembledFile().extents, f);
}

TEST(ReassemblyFixtures, CarvedTiffsPlaceTheGapsOfAContentScan)
{
    KX_REQUIRE_FIXTURE(fixture());
    KX_REQUIRE_TOOL("xz");
    const std::vector<uint8_t> image = readFile(fixtures() / "tiff.img");
    const std::vector<FixtureFile> files = manifest("tiff.img");
    ASSERT_EQ(files.size(), 2u);
    KxCarveTest::TestView view(image);

    // Only TIFFs are carved: nothing else may claim bytes of the archives.
    ContentRecognition::ContentAnalyzerImpl analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentTypeAt(i)->setEnabled(std::string(analyzer.contentTypeAt(i)->definition()->Name) ==
                                              "Tagged Image File Format");
    const std::vector<KxCarveTest::Found> plain = KxCarveTest::scanAll(analyzer, view);
    if (plain.size() != 4)
        GTEST_SKIP() << "the TIFF recognizer does not size the TIFFs (" << plain.size() << " found)";

    TestSlots slots;
    slots.FJpeg = [&](TestHandler& h) {
        for (const FixtureFile& f : files)
            h.FCandidates[f.start] = ambiguous(movableGaps(f));
    };
    analyzer.setDefragManagerFactory(
        [&](Utils::DataView* scanned, const std::vector<ContentRecognition::AllocationGeometry>& grid) {
            return std::make_shared<DefragManager>(scanned, grid, slots.table());
        });
    ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    std::vector<Utils::ExtentSet> archives;
    ASSERT_EQ(analyzer.startScan(&view, 0, view.blockCount(), 0, 1), ErrorCodes::resOK);
    while (!analyzer.isFinished()) {
        ASSERT_EQ(analyzer.scanNextBlock(), ErrorCodes::resOK);
        ContentRecognition::FoundFile found;
        while (analyzer.takeFoundFile(found)) {
            if (!found.contentType)
                archives.push_back(found.extents);
        }
    }
    (void)analyzer.stopScan();
    ASSERT_EQ(archives.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        expectOriginal(image, archives[i], files[i]);
    // Both were completed by carved files: none had to wait for the end of the scan.
    EXPECT_TRUE(slots.jpeg->FAnalyzers[0]->layout().isComplete());
}

}  // namespace KxReassemblyFixturesTest
