// How the analyzer drives the reassembly manager: real managers with test handlers in their
// slots.

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/DefragManager.h"

#include "DefragTestHandler.h"
#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "ScanFixture.h"
#include "TestContentTypes.h"
#include "TestView.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace KxDefragSeamTest
{

using namespace KxCarveTest;
using namespace KxDefragTest;
using ContentRecognition::AllocationGeometry;
using ContentRecognition::ContentAnalyzerImpl;
using ContentRecognition::DefragManager;

/// An analyzer whose scans run a manager with the test slots. The test type "Defrag" is one of
/// the JPEG slot's types; unless staysInScan, the slot takes its types out of the signature scan
/// (as QuickTime's slot does), so that the tests below see that way on the one test type.
struct Seam
{
    TestSlots slots;
    std::shared_ptr<DefragManager> manager;
    std::vector<AllocationGeometry> geometry;
    ContentAnalyzerImpl analyzer{testRegister()};

    explicit Seam(std::function<void(TestHandler&)> jpeg, bool staysInScan = false)
    {
        slots.FJpeg = std::move(jpeg);
        analyzer.setDefragManagerFactory(
            [this, staysInScan](Utils::DataView* view, const std::vector<AllocationGeometry>& grid) {
                geometry = grid;
                ContentRecognition::DefragHandlerSlots table = slots.table();
                table[ContentRecognition::JpegSlot].FStaysInSignatureScan = staysInScan;
                manager = std::make_shared<DefragManager>(view, grid, table);
                return manager;
            });
        EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    }
};

TEST(DefragSeam, ReassemblableTypesAreLeftToTheManager)
{
    Seam seam([](TestHandler& h) { h.FCandidates[0] = exact(4096, FileInf::ftGenericJPEG); });
    constexpr uint64_t size = 1 << 20;
    Image image(size);
    image.sized(0, "DF", 4096).sized(8192, "SZ", 1000);
    TestView view(image.FBytes);

    const std::vector<Found> found = scanAll(seam.analyzer, view);

    // The reassemblable start is not carved; the manager's file comes in at its hand-over.
    EXPECT_EQ(found, (std::vector<Found>{file("Sized", FileInf::ftBMP, 8192, 9192),
                                         Found{"", FileInf::ftGenericJPEG, {{0, 4096}}, ""}}));
    // Searched 256 KiB past every hand-over at a multiple of 256 KiB, each stretch once, up
    // to the view's end.
    EXPECT_EQ(seam.slots.jpeg->FSearches,
              (std::vector<std::pair<uint64_t, uint64_t>>{
                  {0, 0x80000}, {1, 0x80000}, {0x80000, 0xC0000}, {0xC0000, size}}));
    EXPECT_EQ(seam.slots.jpeg->FCreated, std::vector<uint64_t>{0});
}

TEST(DefragSeam, APendingFileEndsAtAStartTheManagerTakes)
{
    Seam seam([](TestHandler&) {});
    Image image(64 * kBlock);
    // A start the reassemblable type's recognizer rejects does not end the pending file; one
    // it validates does.
    image.put(0, "JV").put(4 * kBlock, "DFN").sized(8 * kBlock, "DF", 100);
    TestView view(image.FBytes);
    EXPECT_EQ(scanAll(seam.analyzer, view),
              (std::vector<Found>{file("Junk", FileInf::ftWRI, 0, 8 * kBlock)}));
}

TEST(DefragSeam, WithoutAManagerOrAHandlerEveryTypeStaysInTheScan)
{
    Image image(16 * kBlock);
    image.sized(kBlock, "DF", 100);
    TestView view(image.FBytes);
    const std::vector<Found> carved{file("Defrag", FileInf::ftGenericJPEG, kBlock, kBlock + 100)};
    {
        ContentAnalyzerImpl analyzer(testRegister());
        analyzer.setDefragManagerFactory(
            [](Utils::DataView*, const std::vector<AllocationGeometry>&) { return nullptr; });
        ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
        KxLogTest::ScopedCapture log(Log::llInfo);
        EXPECT_EQ(scanAll(analyzer, view), carved);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lastMessage(), "No reassembly is available: fragmented types are carved as "
                                     "contiguous files");
    }
    // The program's table: its JPEG handler finds no JPEG here, and its slot keeps the type in
    // the scan.
    ContentAnalyzerImpl analyzer(testRegister());
    ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    EXPECT_EQ(scanAll(analyzer, view), carved);
}

TEST(DefragSeam, StartsTheManagerDoesNotDeliverAreCarved)
{
    // Failed, exact but incomplete, and exact: the first two go back to the type's recognizer.
    // A failed start of an analyzer that checks its placements is carved too, but as its checks
    // confirmed nothing, the carving is not reported complete.
    FileLayout incomplete = gappedLayout(0x6000, {FileLayoutSectionGap(0x1000, 0x1000, 0x2000)}, 0x1000);
    Seam seam([&](TestHandler& h) {
        h.FCandidates[0x1000] = failed();
        h.FCandidates[0x3000] = exactLayout(incomplete);
        h.FCandidates[0x5000] = exact(0x800);
        h.FCandidates[0x7000] = failed();
        h.FCandidates[0x7000].FReadsRight = [](const Utils::ExtentSet&) { return false; };
    });
    Image image(0x10000);
    image.sized(0x1000, "DF", 300).sized(0x3000, "DF", 400).sized(0x5000, "DF", 500).sized(0x7000, "DF", 600);
    TestView view(image.FBytes);
    const std::vector<Found> found = scanAll(seam.analyzer, view);
    Found unconfirmed = file("Defrag", FileInf::ftGenericJPEG, 0x7000, 0x7000 + 600);
    unconfirmed.verified = false;
    EXPECT_EQ(found, (std::vector<Found>{Found{"", FileInf::ftExifJPEG, {{0x5000, 0x5800}}, ""},
                                         file("Defrag", FileInf::ftGenericJPEG, 0x1000, 0x1000 + 300),
                                         file("Defrag", FileInf::ftGenericJPEG, 0x3000, 0x3000 + 400),
                                         unconfirmed}));
}

TEST(DefragSeam, ATypeKeptInTheScanLosesNoStart)
{
    // The manager delivers the file at 0x1000 (a piece, a unit of other data, a piece), fails at
    // 0x8000, and never sees 0x9200, which is off its grid. The two it does not deliver are
    // carved as without reassembly; a file sized until the next one ends at the delivered start.
    auto setup = [](TestHandler& h) {
        h.FCandidates[0x1000] =
            exactLayout(gappedLayout(0x3000, {FileLayoutSectionGap(0x1000, 0x1000, 0x1000)}, 0x1000));
        h.FCandidates[0x8000] = failed();
        h.FCandidates[0x9200] = exact(0x100);
    };
    Image image(0x20000);
    image.put(0, "JV")
        .sized(0x1000, "DF", 0x3000)
        .sized(0x1800, "SZ", 100)  // inside the first piece: passed over as inside a carved file
        .sized(0x2000, "SZ", 100)  // in the gap: another file
        .sized(0x8000, "DF", 400)
        .sized(0x9200, "DF", 500);
    TestView view(image.FBytes);

    Seam seam(setup, true);
    ASSERT_EQ(seam.analyzer.setOverlapping(false), ErrorCodes::resOK);
    const std::vector<Found> found = scanAll(seam.analyzer, view);
    // The delivered file takes the id of the type carving would have tried there.
    EXPECT_EQ(found, (std::vector<Found>{
                         Found{"", FileInf::ftGenericJPEG, {{0x1000, 0x2000}, {0x3000, 0x4000}}, ""},
                         file("Junk", FileInf::ftWRI, 0, 0x1000),
                         file("Sized", FileInf::ftBMP, 0x2000, 0x2000 + 100),
                         file("Defrag", FileInf::ftGenericJPEG, 0x8000, 0x8000 + 400),
                         file("Defrag", FileInf::ftGenericJPEG, 0x9200, 0x9200 + 500)}));
    EXPECT_EQ(seam.slots.jpeg->FCreated, (std::vector<uint64_t>{0x1000, 0x8000}));

    // Every start found without reassembly is still found with it.
    ContentAnalyzerImpl plain(testRegister());
    ASSERT_EQ(plain.setOverlapping(false), ErrorCodes::resOK);
    for (const Found& carved : scanAll(plain, view)) {
        if (carved.type != "Defrag")
            continue;
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Found& f) {
            return f.extents.front().first == carved.extents.front().first;
        })) << carved;
    }
}

TEST(DefragSeam, TheGeometryReachesTheManager)
{
    Seam seam([](TestHandler& h) {
        h.FCandidates[0x1000] = exact(0x100);
        h.FCandidates[0x1200] = exact(0x100);
    });
    const std::vector<AllocationGeometry> grid{{0, 0x8000, 0x1000, 0x200}};
    ASSERT_EQ(seam.analyzer.setAllocationGeometry(grid), ErrorCodes::resOK);
    TestView view(Image(0x8000).FBytes);
    EXPECT_EQ(scanAll(seam.analyzer, view),
              (std::vector<Found>{Found{"", FileInf::ftExifJPEG, {{0x1200, 0x1300}}, ""}}));
    EXPECT_EQ(seam.geometry, grid);

    // Only while idle, and only sound entries.
    ASSERT_EQ(seam.analyzer.startScan(&view, 0, view.blockCount(), 0, 1), ErrorCodes::resOK);
    EXPECT_EQ(seam.analyzer.setAllocationGeometry({}), ErrorCodes::resActive);
    ASSERT_EQ(seam.analyzer.stopScan(), ErrorCodes::resOK);
    for (const AllocationGeometry& bad : {AllocationGeometry{0, 0, 4096, 0},
                                          AllocationGeometry{0, 1, 256, 0},
                                          AllocationGeometry{0, 1, 3 * 4096, 0},
                                          AllocationGeometry{0, 1, 64u << 20, 0}})
        EXPECT_EQ(seam.analyzer.setAllocationGeometry({bad}), ErrorCodes::resInvalidParameter);
}

TEST(DefragSeam, EqualSectorOffsetsStillFinalizeTheManager)
{
    // No probe runs, yet finalize searches the whole view.
    Seam seam([](TestHandler& h) { h.FCandidates[0x1000] = exact(0x200); });
    TestView view(Image(8 * kBlock + 0x1000).FBytes);
    EXPECT_EQ(scanAll(seam.analyzer, view, nullptr, 7, 7),
              (std::vector<Found>{Found{"", FileInf::ftExifJPEG, {{0x1000, 0x1200}}, ""}}));
}

}  // namespace KxDefragSeamTest
