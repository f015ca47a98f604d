// The volume analyzer: its states and errors, volumes it cannot read, clipped views, and the
// front the engine uses.

#include "FileSystems/Volume.h"
#include "FileSystems/VolumeAnalyzer.h"
#include "FileSystems/VolumeObject.h"
#include "TinyFATVolume.h"
#include "Utils/SubsetDataView.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxTinyFAT;

namespace
{

/// A tiny FAT16 volume at device sector first of a larger device.
void placeVolume(KxSectorTest::SectorView& device, uint64_t first, FileSystemInfo& info)
{
    // The volume is built alone and then copied, so its own offsets count from its start: with 64
    // sectors the root lies at sector 2 and cluster 2 at sector 3, wherever the copy goes.
    TinyFAT fat(64);
    fat.putAll(TinyFAT::RootSector, {file("HELLO   TXT", 2, 5)});
    // One cluster holds the 5 bytes, so its FAT entry is just the end mark.
    fat.chain({2});
    std::memcpy(&fat.view().sector(fat.sectorOf(2))[0], "hello", 5);
    for (uint64_t s = 0; s < 64; ++s)
        device.set(first + s, fat.view().sector(s));
    // Only the two sector bounds move with the volume. The FAT, root and data positions stay
    // relative to FirstSector, and EndSector is exclusive: first 10 gives 10 to 74, with the
    // file's data at device sector 13.
    info = fat.info();
    info.FirstSector = first;
    info.EndSector = first + 64;
}

}  // namespace

// Walks one analyzer through idle, running, done and back to idle, checking at each stage which
// calls are refused. The order matters, as each block relies on the state the one before it left.
TEST(VolumeAnalyzer, StatesAndErrors)
{
    KxSectorTest::SectorView device(128);
    VolumeAnalyzerImpl analyzer(&device);
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.getOption(0), 1u);
    EXPECT_EQ(analyzer.getOption(1), 0u);
    EXPECT_EQ(analyzer.setOption(4, 1), ErrorCodes::resOutOfBounds);
    // A refused start must leave the analyzer idle, so that volumes can still be added below.
    EXPECT_EQ(analyzer.start(), ErrorCodes::resInvalidConfiguration) << "nothing to analyze";
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);

    FileSystemInfo info;
    placeVolume(device, 10, info);
    EXPECT_EQ(analyzer.addFileSystem(info), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.removeVolume(1), ErrorCodes::resOutOfBounds);
    // Moves option 0 off its default of 1, so that the check after reset can tell a restored
    // default from a value never changed.
    EXPECT_EQ(analyzer.setOption(0, 0), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resBusy);
    EXPECT_EQ(analyzer.addFileSystem(info), ErrorCodes::resBusy);
    EXPECT_EQ(analyzer.removeVolume(0), ErrorCodes::resBusy);
    EXPECT_EQ(analyzer.endBlock(), 128u);
    while (analyzer.state() == lasRunning) {
        ASSERT_EQ(analyzer.step(), ErrorCodes::resOK);
        EXPECT_LE(analyzer.currentBlock(), analyzer.endBlock());
    }
    // Done is not idle: stepping is over, but the list of volumes stays locked until reset.
    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);
    EXPECT_EQ(analyzer.addFileSystem(info), ErrorCodes::resBusy);
    const VolumeImpl* volume = analyzer.volume(0);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->rootDirectory(), nullptr);
    const VolumeObjectImpl* hello = volume->rootDirectory()->child(0);
    EXPECT_EQ(KxVolumeTest::recoveredBytes(device, 10, *hello), "hello");

    // Reset drops the entries as well as the options, so volume and hello are not used past this
    // point.
    analyzer.reset();
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.entryCount(), 0u);
    EXPECT_EQ(analyzer.getOption(0), 1u);
    EXPECT_EQ(analyzer.endBlock(), 0u);
}

// Mixes entries that get no scanner with two readable volumes, to show that the former keep their
// index and do not disturb the latter.
TEST(VolumeAnalyzer, VolumesWithoutScannerAndClippedViews)
{
    KxSectorTest::SectorView device(250);
    FileSystemInfo first, second;
    placeVolume(device, 0, first);
    placeVolume(device, 150, second);
    second.EndSector = 100000;  // claims far more than the device holds
    // Both copies describe the readable first volume, so only the file system type can be what
    // denies them a scanner.
    FileSystemInfo unknown = first, ntfs = first;
    unknown.FileSystem = fsUnknown;
    ntfs.FileSystem = fsNTFS;

    uint64_t steps = 0;
    const auto analyzer = KxVolumeTest::analyze(device, {unknown, first, ntfs, second},
                                                DefaultVolumeAnalyzerOptions, &steps);
    ASSERT_EQ(analyzer->entryCount(), 4u);
    EXPECT_EQ(analyzer->volume(0), nullptr);
    EXPECT_EQ(analyzer->volume(2), nullptr);
    EXPECT_EQ(analyzer->entry(0).FScanner, nullptr);
    EXPECT_EQ(analyzer->entry(0).FView, nullptr);
    ASSERT_NE(analyzer->volume(1), nullptr);
    ASSERT_NE(analyzer->volume(3), nullptr);
    // The view's size is in bytes: the device ends at sector 250 and the volume starts at 150,
    // which leaves 100 sectors.
    EXPECT_EQ(analyzer->entry(3).FView->size(), 100u * 512) << "clipped to the device";
    for (size_t i : {1u, 3u}) {
        const VolumeObjectImpl* root = analyzer->volume(i)->rootDirectory();
        ASSERT_NE(root, nullptr) << i;
        EXPECT_EQ(KxVolumeTest::recoveredBytes(device, analyzer->entry(i).FFileSystemInfo.FirstSector,
                                               *root->child(0)),
                  "hello");
    }
    // An index past the last entry throws, while an entry without a scanner gives null.
    EXPECT_THROW(analyzer->volume(4), std::out_of_range);
}

TEST(VolumeAnalyzer, NoScannerMeansDoneInOneStep)
{
    KxSectorTest::SectorView device(64);
    FileSystemInfo info;
    placeVolume(device, 0, info);
    info.BlockSize = 0;  // the scanner refuses to prepare
    VolumeAnalyzerImpl analyzer(&device);
    ASSERT_EQ(analyzer.addFileSystem(info), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.volume(0), nullptr);
    // Start leaves the analyzer running even with nothing to scan, so a caller's usual step loop
    // still ends normally.
    ASSERT_EQ(analyzer.step(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.state(), lasDone);
    EXPECT_EQ(analyzer.currentBlock(), analyzer.endBlock());
}

TEST(VolumeAnalyzer, FrontGivesVolumeHandles)
{
    KxSectorTest::SectorView device(64);
    FileSystemInfo info;
    placeVolume(device, 0, info);
    VolumeAnalyzer front(&device);
    ASSERT_EQ(front.addFileSystem(info), ErrorCodes::resOK);
    // The same volume may be added twice and makes two entries. Removing one has to come before
    // start, which locks the list.
    ASSERT_EQ(front.addFileSystem(info), ErrorCodes::resOK);
    ASSERT_EQ(front.removeVolume(1), ErrorCodes::resOK);
    ASSERT_EQ(front.start(), ErrorCodes::resOK);
    while (front.state() == lasRunning)
        ASSERT_EQ(front.step(), ErrorCodes::resOK);
    ASSERT_EQ(front.volumeCount(), 1u);
    const Volume* volume = front.volume(0);
    ASSERT_NE(volume, nullptr);
    // The stored name is padded to 11 bytes without a dot; the object gives it trimmed and joined.
    EXPECT_STREQ(volume->rootDirectory()->child(0)->name(), "HELLO.TXT");
    EXPECT_EQ(volume->fileSystemInfo().FileSystem, fsFAT16);
    EXPECT_THROW(front.volume(1), std::out_of_range);
    front.reset();
    EXPECT_EQ(front.volumeCount(), 0u);
}
