// How the analyzer drives a reassembly manager, with a fake manager in its place.

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/DefragManager.h"

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "ScanFixture.h"
#include "TestContentTypes.h"
#include "TestView.h"

#include <gtest/gtest.h>

namespace
{

using namespace KxCarveTest;
using ContentRecognition::ContentAnalyzerImpl;


/// Takes the reassemblable types, records every call, and delivers one file (of the extent it
/// was told) at each position it is given in FDeliverAt.
class FakeManager : public ContentRecognition::DefragManager
{
public:
    bool handlesContentType(const ContentTypeDefinition&) const override { return true; }
    void addAllocatedExtents(const Utils::ExtentSet& extents) override
    {
        for (const Utils::Extent& e : extents)
            FAllocated.emplace_back(e.begin(), e.end());
    }
    void scanUntil(uint64_t position) override
    {
        FScannedUntil.push_back(position);
        if (FDeliverAt.count(position)) {
            ContentRecognition::FoundFile file;
            file.fileTypeId = FileInf::ftGenericJPEG;
            file.extents.append(FDeliverAt[position]);
            FDelivered.push_back(std::move(file));
        }
    }
    void finalize() override { ++FFinalized; }
    size_t assembledFileCount() const override { return FDelivered.size(); }
    ContentRecognition::FoundFile takeAssembledFile() override
    {
        ContentRecognition::FoundFile file = std::move(FDelivered.front());
        FDelivered.erase(FDelivered.begin());
        return file;
    }

    std::map<uint64_t, Utils::Extent> FDeliverAt;
    std::vector<std::pair<uint64_t, uint64_t>> FAllocated;
    std::vector<uint64_t> FScannedUntil;
    std::vector<ContentRecognition::FoundFile> FDelivered;
    int FFinalized = 0;
};

struct Seam
{
    std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
    ContentAnalyzerImpl analyzer{testRegister()};

    Seam()
    {
        analyzer.setDefragManagerFactory([this](Utils::DataView*) { return manager; });
        EXPECT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    }
};

TEST(DefragSeam, ReassemblableTypesAreLeftToTheManager)
{
    Seam seam;
    constexpr uint64_t size = 1 << 20;
    Image image(size);
    image.sized(0, "DF", 4096).sized(8192, "SZ", 1000);
    seam.manager->FDeliverAt[0x40000] = Utils::Extent(0, 4096);
    TestView view(image.FBytes);

    const std::vector<Found> found = scanAll(seam.analyzer, view);

    // The reassemblable start is not carved; the manager's file comes in at its hand-over.
    EXPECT_EQ(found, (std::vector<Found>{file("Sized", FileInf::ftBMP, 8192, 9192),
                                         Found{"", FileInf::ftGenericJPEG, {{0, 4096}}, ""}}));
    // Every carved file is announced; the manager is driven at every multiple of 256 KiB (and
    // each probe of such a block), then finalized once.
    EXPECT_EQ(seam.manager->FAllocated, (std::vector<std::pair<uint64_t, uint64_t>>{{8192, 9192}}));
    EXPECT_EQ(seam.manager->FScannedUntil,
              (std::vector<uint64_t>{0, 0x40000, 0x80000, 0xC0000}));
    EXPECT_EQ(seam.manager->FFinalized, 1);
}

TEST(DefragSeam, APendingFileEndsAtAStartTheManagerTakes)
{
    Seam seam;
    Image image(64 * kBlock);
    // A start the reassemblable type's recognizer rejects does not end the pending file; one
    // it validates does.
    image.put(0, "JV").put(4 * kBlock, "DFN").sized(8 * kBlock, "DF", 100);
    TestView view(image.FBytes);
    EXPECT_EQ(scanAll(seam.analyzer, view),
              (std::vector<Found>{file("Junk", FileInf::ftWRI, 0, 8 * kBlock)}));
}

TEST(DefragSeam, WithoutAManagerEveryTypeStaysInTheScan)
{
    ContentAnalyzerImpl analyzer(testRegister());
    analyzer.setDefragManagerFactory([](Utils::DataView*) { return nullptr; });
    ASSERT_EQ(analyzer.setDefragmentation(true), ErrorCodes::resOK);
    Image image(16 * kBlock);
    image.sized(kBlock, "DF", 100);
    TestView view(image.FBytes);
    KxLogTest::ScopedCapture log(Log::llInfo);
    EXPECT_EQ(scanAll(analyzer, view),
              (std::vector<Found>{file("Defrag", FileInf::ftGenericJPEG, kBlock, kBlock + 100)}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lastMessage(), "No reassembly is available: fragmented types are carved as "
                                 "contiguous files");
}

TEST(DefragSeam, EqualSectorOffsetsStillFinalizeTheManager)
{
    Seam seam;
    TestView view(Image(8 * kBlock).FBytes);
    EXPECT_TRUE(scanAll(seam.analyzer, view, nullptr, 7, 7).empty());
    EXPECT_EQ(seam.manager->FFinalized, 1);
    EXPECT_TRUE(seam.manager->FScannedUntil.empty());
}

}  // namespace
