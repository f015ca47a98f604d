// The layout analyzer: its front (options, states, results), probing of seeded sectors and
// partition tables, and the full sweep over hand-made devices and mkfs images.

#include "FileSystems/ComponentFATDirectory.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/LayoutAnalyzerImpl.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace FileSystems;
using namespace KxLayoutTest;
using KxSectorTest::SectorView;

namespace
{

/// A FAT32 volume of `total` sectors at `at`: boot sector with its backup, 2 FATs of 1000
/// sectors after 32 reserved ones, so the data area starts at at + 2032.
void putFAT32(SectorView& view, uint64_t at, uint32_t total, bool backup = true)
{
    FATParameters p;
    p.SectorsPerCluster = 8;
    p.Reserved = 32;
    p.TotalSectors = total;
    p.SectorsPerFAT = 1000;
    view.set(at, fat32BootSector(p));
    if (backup)
        view.set(at + 6, fat32BootSector(p));
}

/// The first sector of a FAT copy: the media byte and end-of-chain entries a FAT starts with.
Sector tableStart(FileSystems::EFileSystem kind)
{
    Sector s{};
    put32(s, 0, kind == fsExFAT ? 0xFFFFFFF8u : 0x0FFFFFF8u);
    put32(s, 4, kind == fsExFAT ? 0xFFFFFFFFu : 0x0FFFFFFFu);
    return s;
}

/// A FAT32 (as putFAT32, with both tables started) or exFAT volume at `at`, its boot sector
/// and its backup in place.
void putVolume(SectorView& view, uint64_t at, FileSystems::EFileSystem kind)
{
    if (kind == fsFAT32) {
        putFAT32(view, at, 70000);
        view.set(at + 32, tableStart(fsFAT32));
        view.set(at + 1032, tableStart(fsFAT32));
        return;
    }
    const ExFATParameters p;
    view.set(at, exfatBootSector(p));
    view.set(at + 12, exfatBootSector(p));
    view.set(at + p.FATOffset, tableStart(fsExFAT));
}

/// A partition table at sector 0 with one partition of the type at `start`.
Sector partitionTable(uint32_t start, uint8_t type)
{
    Sector s{};
    s[446 + 4] = type;
    put32(s, 446 + 8, start);
    put32(s, 446 + 12, 70000);
    KxSectorTest::sign(s);
    return s;
}

/// A FAT16 volume of 40960 sectors at `at`: 1 reserved sector, 2 FATs of 40, 512 root entries.
void putFAT16(SectorView& view, uint64_t at)
{
    FATParameters p;
    p.TotalSectors = 40960;
    p.SectorsPerFAT = 40;
    view.set(at, fat16BootSector(p));
}

}  // namespace

TEST(LayoutAnalyzer, FreshAnalyzerHasResetOptionsAndNoResults)
{
    SectorView device(16);
    LayoutAnalyzer analyzer(&device);
    EXPECT_EQ(analyzer.getOption(loMode), 0u);
    for (uint32_t i = loPartitionTables; i <= loFATDirectories; ++i)
        EXPECT_EQ(analyzer.getOption(i), 1u) << i;
    EXPECT_EQ(analyzer.getOption(loProbeStartSectors), 512u);
    EXPECT_EQ(analyzer.getOption(loProbeAfterSectors), 512u);
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.endBlock(), 0u);
    EXPECT_EQ(analyzer.currentBlock(), 0u);
    EXPECT_EQ(analyzer.fileSystemCount(), 0u);
    EXPECT_THROW((void)analyzer.fileSystemInfo(0), std::out_of_range);
}

TEST(LayoutAnalyzer, OptionsAreStoredAndResetRestoresThem)
{
    SectorView device(16);
    LayoutAnalyzer analyzer(&device);
    for (uint32_t i = 0; i < LayoutAnalyzerOptionCount; ++i)
        EXPECT_EQ(analyzer.setOption(i, 1000 + i), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.getOption(loReserved), 1002u);
    EXPECT_EQ(analyzer.setOption(LayoutAnalyzerOptionCount, 1), ErrorCodes::resOutOfBounds);
    EXPECT_EQ(analyzer.getOption(LayoutAnalyzerOptionCount), 0u);
    analyzer.reset();
    EXPECT_EQ(analyzer.getOption(loMode), 0u);
    EXPECT_EQ(analyzer.getOption(loFATDirectories), 1u);
    EXPECT_EQ(analyzer.getOption(loProbeAfterSectors), 512u);
}

TEST(LayoutAnalyzer, StateMachine)
{
    SectorView device(8);
    LayoutAnalyzer analyzer(&device);
    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);

    EXPECT_EQ(analyzer.setOption(loMode, 3), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resInvalidConfiguration);
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.setOption(loMode, uint64_t(1) << 32), ErrorCodes::resOK);  // low 32 bits: 0
    EXPECT_EQ(analyzer.start(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.endBlock(), 8u);
    EXPECT_EQ(analyzer.state(), lasRunning);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resBusy);

    runToEnd(analyzer);
    EXPECT_EQ(analyzer.currentBlock(), analyzer.endBlock());
    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resBusy);
    EXPECT_EQ(analyzer.fileSystemCount(), 0u);  // nothing recognisable

    analyzer.reset();
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.endBlock(), 0u);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resOK);
}

TEST(LayoutAnalyzer, ResetWhileRunningAbandonsTheRun)
{
    SectorView device(4096);
    putFAT16(device, 0);
    LayoutAnalyzer analyzer(&device);
    ASSERT_EQ(analyzer.setOption(loMode, lamSweep), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.step(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.fileSystemCount(), 1u);
    analyzer.reset();
    EXPECT_EQ(analyzer.state(), lasIdle);
    EXPECT_EQ(analyzer.fileSystemCount(), 0u);
    EXPECT_TRUE(analyzer.impl().components().empty());
}

TEST(LayoutAnalyzer, DeviceOfZeroSectorsEndsInTheFirstStep)
{
    for (uint64_t mode : {0, 1, 2}) {
        SectorView device(0);
        LayoutAnalyzer analyzer(&device);
        ASSERT_EQ(analyzer.setOption(loMode, mode), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
        EXPECT_EQ(analyzer.step(), ErrorCodes::resOK);
        EXPECT_EQ(analyzer.state(), lasDone) << mode;
        EXPECT_EQ(analyzer.fileSystemCount(), 0u);
        EXPECT_EQ(analyzer.currentBlock(), 0u);
    }
}

TEST(LayoutAnalyzer, SweepStepCoversOneSegmentAndNeverPassesTheEnd)
{
    // 64 KiB segments of 128 sectors; 300 sectors end inside the third segment.
    SectorView device(300);
    LayoutAnalyzer analyzer(&device);
    ASSERT_EQ(analyzer.setOption(loMode, lamSweep), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    std::vector<uint64_t> cursors;
    while (analyzer.state() == lasRunning) {
        ASSERT_EQ(analyzer.step(), ErrorCodes::resOK);
        cursors.push_back(analyzer.currentBlock());
    }
    EXPECT_EQ(cursors, (std::vector<uint64_t>{128, 256, 300}));
}

TEST(LayoutAnalyzerProbe, BootSectorAtSectorZeroAndOneAfterIt)
{
    SectorView device(100000);
    putFAT32(device, 0, 70000);
    putFAT16(device, 70000);

    for (uint64_t after : {0, 1}) {
        LayoutAnalyzer analyzer(&device);
        ASSERT_EQ(analyzer.setOption(loProbeStartSectors, 1), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.setOption(loProbeAfterSectors, after), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
        const uint64_t steps = runToEnd(analyzer);
        ASSERT_EQ(analyzer.fileSystemCount(), after ? 2u : 1u);
        const FileSystemInfo& fat32 = analyzer.fileSystemInfo(0);
        EXPECT_EQ(fat32.FileSystem, fsFAT32);
        EXPECT_EQ(fat32.FirstSector, 0u);
        EXPECT_EQ(fat32.EndSector, 70000u);
        EXPECT_EQ(fat32.Score, 1.0f);
        EXPECT_EQ(fat32.RelativeDataSector, 2032u);
        EXPECT_EQ(fat32.BlockSize, 4096u);
        EXPECT_EQ(fat32.BlockCount, (70000u - 2032u) / 8);
        EXPECT_EQ(fat32.RootDirectoryCluster, 2u);
        EXPECT_TRUE(fat32.SR.isEmpty());
        if (after) {
            EXPECT_EQ(analyzer.fileSystemInfo(1).FileSystem, fsFAT16);
            EXPECT_EQ(analyzer.fileSystemInfo(1).FirstSector, 70000u);
        }
        // Probing jumps over the sectors it need not read.
        EXPECT_LE(steps, 4u);
    }
}

TEST(LayoutAnalyzerProbe, BootSectorOfADisabledKindMakesNoRecord)
{
    SectorView device(50000);
    putFAT16(device, 0);
    LayoutAnalyzer analyzer(&device);
    ASSERT_EQ(analyzer.setOption(loFAT16BootSectors, 0), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    EXPECT_EQ(analyzer.fileSystemCount(), 0u);

    // Only FAT32 expected at a seeded sector: the FAT16 boot sector there is not taken.
    LayoutAnalyzerImpl impl(&device);
    EXPECT_FALSE(impl.checkBlockForBootSector(LayoutAnalyzerImpl::KindFAT32, 0));
    EXPECT_TRUE(impl.checkBlockForBootSector(LayoutAnalyzerImpl::KindFAT16, 0));
    EXPECT_EQ(impl.fileSystemInfos().size(), 1u);
}

TEST(LayoutAnalyzerProbe, BackupBootSectorsMakeNoSecondRecord)
{
    // Probing 4096 sectors reaches the backup at sector 6 on its own.
    SectorView device(80000);
    putFAT32(device, 0, 70000);
    const auto records = analyzeView(device, lamProbeDeep);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].FirstSector, 0u);
}

TEST(LayoutAnalyzerProbe, RecordEndsWhereTheDeviceEnds)
{
    SectorView device(5000);
    putFAT32(device, 0, 70000);  // claims more sectors than the device has
    const auto records = analyzeView(device, lamProbe, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].EndSector, 5000u);
    EXPECT_EQ(records[0].BlockCount, (70000u - 2032u) / 8);  // as the boot sector declares

    LayoutAnalyzer analyzer(&device);
    ASSERT_EQ(analyzer.setOption(loProbeStartSectors, 1), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    EXPECT_EQ(analyzer.findings().FSectorsBeyondEnd, 65000u);
}

TEST(LayoutAnalyzerProbe, AnExFATClusterCountBeyondItsVolumeLengthEndsWithTheVolume)
{
    // The count is a field of its own: one beyond what the length holds would place clusters
    // of an intact device beyond its end.
    ExFATParameters p;
    p.ClusterCount = 30000;  // the length holds 15872
    SectorView device(140000);
    device.set(0, exfatBootSector(p));
    device.set(12, exfatBootSector(p));
    device.set(p.FATOffset, tableStart(fsExFAT));
    const auto records = analyzeView(device, lamProbe, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].BlockCount, 15872u);
}

TEST(LayoutAnalyzerProbe, UnreadableSeedHoldsNothing)
{
    SectorView device(80000);
    putFAT32(device, 0, 70000, false);
    device.fail(0);
    EXPECT_TRUE(analyzeView(device, lamProbeDeep).empty());
}

TEST(LayoutAnalyzerProbe, BackupBootSectorGivesTheVolumeWhoseBootSectorIsLost)
{
    // The volume fills the device (only sector 0 probed) or lies in a partition at 8192,
    // beyond the 4096 probed sectors; its boot sector cannot be read, holds zeros, or is
    // damaged (no sector size, the signature still there).
    enum ELoss
    {
        kUnreadable,
        kZeroed,
        kDamaged,
    };
    struct Case
    {
        const char* FName;
        EFileSystem FKind;
        bool FPartitioned;
        ELoss FLoss;
    };
    const Case Cases[] = {
        {"FAT32 filling the device, unreadable", fsFAT32, false, kUnreadable},
        {"FAT32 filling the device, zeroed", fsFAT32, false, kZeroed},
        {"FAT32 partition, unreadable", fsFAT32, true, kUnreadable},
        {"FAT32 partition, zeroed", fsFAT32, true, kZeroed},
        {"FAT32 partition, damaged", fsFAT32, true, kDamaged},
        {"exFAT filling the device, unreadable", fsExFAT, false, kUnreadable},
        {"exFAT partition, zeroed", fsExFAT, true, kZeroed},
        {"exFAT filling the device, damaged", fsExFAT, false, kDamaged},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.FName);
        SectorView device(20000);
        const uint64_t start = c.FPartitioned ? 8192 : 0;
        if (c.FPartitioned)
            device.set(0, partitionTable(8192, c.FKind == fsExFAT ? 0x07 : 0x0C));
        putVolume(device, start, c.FKind);
        if (c.FLoss == kUnreadable)
            device.fail(start);
        else if (c.FLoss == kZeroed)
            device.set(start, Sector{});
        else if (c.FKind == fsFAT32)
            put16(device.sector(start), 11, 0);
        else
            device.sector(start)[108] = 0;
        LayoutAnalyzer analyzer(&device);
        ASSERT_EQ(analyzer.setOption(loProbeStartSectors, c.FPartitioned ? 4096 : 1), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
        runToEnd(analyzer);
        ASSERT_EQ(analyzer.fileSystemCount(), 1u);
        EXPECT_EQ(analyzer.fileSystemInfo(0).FileSystem, c.FKind);
        EXPECT_EQ(analyzer.fileSystemInfo(0).FirstSector, start);
        const LayoutFindings& found = analyzer.findings();
        EXPECT_EQ(found.FFromBackupUnreadable, c.FLoss == kUnreadable ? 1u : 0u);
        EXPECT_EQ(found.FFromBackupUnusable, c.FLoss == kUnreadable ? 0u : 1u);
        EXPECT_EQ(found.FDeviceStartUnreadable, !c.FPartitioned && c.FLoss == kUnreadable);
        EXPECT_EQ(found.FDeviceStartBlank, !c.FPartitioned && c.FLoss == kZeroed);
        EXPECT_EQ(found.FVolumeStartsLost, 0u);
        EXPECT_FALSE(found.FSearchedDevice);
    }
}

TEST(LayoutAnalyzerProbe, BootSectorWithoutTablesWhereItsCopyWouldHaveThemIsTakenAsItStands)
{
    // A FAT32 volume at sector 6 whose backup copy is damaged; sector 0 holds nothing, and no
    // FAT starts 6 sectors before where this volume has its own: the boot sector is the
    // volume's own.
    SectorView device(80000);
    putVolume(device, 6, fsFAT32);
    device.sector(12)[100] ^= 1;
    const auto records = analyzeView(device, lamProbeDeep);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].FirstSector, 6u);
}

TEST(LayoutAnalyzerProbe, LostStartIsSearchedForWhenAskedAndOnlyWhenAVolumeIsMissing)
{
    // A FAT32 partition at 8192 (beyond the 4096 probed sectors) whose boot sector is intact.
    struct Case
    {
        const char* FName;
        bool FTableUnreadable;  ///< sector 0
        uint8_t FType;          ///< the partition's type in the table
        bool FBootAndCopyLost;  ///< the partition's boot sector and its copy unreadable
        bool FSearch;           ///< loSearchWhenStartLost
        size_t FRecords;
        bool FSearched;
    };
    const Case Cases[] = {
        {"table unreadable, not asked to search", true, 0x0C, false, false, 0, false},
        {"table unreadable", true, 0x0C, false, true, 1, true},
        {"boot sector and copy unreadable", false, 0x0C, true, true, 0, true},
        {"boot sector and copy unreadable, not a FAT partition", false, 0x83, true, true, 0, false},
        {"all well", false, 0x0C, false, true, 1, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.FName);
        SectorView device(20000);
        device.set(0, partitionTable(8192, c.FType));
        putVolume(device, 8192, fsFAT32);
        if (c.FTableUnreadable)
            device.fail(0);
        if (c.FBootAndCopyLost) {
            device.fail(8192);
            device.fail(8198);
        }
        LayoutAnalyzer analyzer(&device);
        ASSERT_EQ(analyzer.setOption(loMode, lamProbeDeep), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.setOption(loProbeStartSectors, 4096), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.setOption(loSearchWhenStartLost, c.FSearch), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
        runToEnd(analyzer);
        ASSERT_EQ(analyzer.fileSystemCount(), c.FRecords);
        if (c.FRecords) {
            EXPECT_EQ(analyzer.fileSystemInfo(0).FirstSector, 8192u);
        }
        EXPECT_EQ(analyzer.findings().FSearchedDevice, c.FSearched);
        EXPECT_EQ(analyzer.findings().FDeviceStartUnreadable, c.FTableUnreadable);
        EXPECT_EQ(analyzer.findings().FVolumeStartsLost, c.FBootAndCopyLost && c.FType == 0x0C ? 1u : 0u);
    }
}

TEST(LayoutAnalyzerProbe, PartitionTableSeedsPrimaryAndLogicalPartitions)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    KxSectorTest::ImageView view(dir / "mbr.img");
    LayoutAnalyzer analyzer(&view);
    ASSERT_EQ(analyzer.setOption(loProbeStartSectors, 1), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.setOption(loProbeAfterSectors, 1), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    std::vector<uint64_t> starts;
    for (std::size_t i = 0; i < analyzer.fileSystemCount(); ++i)
        starts.push_back(analyzer.fileSystemInfo(i).FirstSector);
    EXPECT_EQ(starts, (std::vector<uint64_t>{2048, 92160, 102400, 120832, 131072}));
}

TEST(LayoutAnalyzerProbe, PartitionTableInsideAnImageIsRelativeToItsSector)
{
    KX_REQUIRE_LAYOUT_IMAGES(dir);
    // The inner table at 2048 lies within the 4096 seeded sectors; its partitions start at
    // 2048 and 18432 of the inner disk.
    const auto deep = analyzeImage(dir / "nested.img", lamProbeDeep);
    ASSERT_EQ(deep.size(), 2u);
    EXPECT_EQ(deep[0].FirstSector, 4096u);
    EXPECT_EQ(deep[0].FileSystem, fsFAT16);
    EXPECT_EQ(deep[1].FirstSector, 20480u);
    EXPECT_EQ(deep[1].FileSystem, fsFAT12);
    // Seeding sector 0 alone reaches only the outer table, whose partition holds no boot sector.
    EXPECT_TRUE(analyzeImage(dir / "nested.img", lamProbe, 1).empty());
}

TEST(LayoutAnalyzerProbe, VolumesBackToBackWithoutATable)
{
    KX_REQUIRE_LAYOUT_IMAGES(dir);
    for (uint64_t mode : {0, 1}) {
        const auto records = analyzeImage(dir / "backtoback.img", mode, mode ? 4096 : 1);
        ASSERT_EQ(records.size(), 3u) << mode;
        EXPECT_EQ(records[0].FileSystem, fsFAT16);
        EXPECT_EQ(records[1].FileSystem, fsFAT32);
        EXPECT_EQ(records[1].FirstSector, 16384u);
        EXPECT_EQ(records[2].FileSystem, fsExFAT);
        EXPECT_EQ(records[2].FirstSector, 98304u);
    }
}

TEST(LayoutAnalyzerSweep, BootSectorCopyIsClaimedAndMakesOneRecord)
{
    SectorView device(4096);
    putFAT32(device, 0, 4096);
    LayoutAnalyzer analyzer(&device);
    ASSERT_EQ(analyzer.setOption(loMode, lamSweep), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    ASSERT_EQ(analyzer.fileSystemCount(), 1u);
    EXPECT_EQ(analyzer.fileSystemInfo(0).Score, 1.0f);
    EXPECT_TRUE(analyzer.impl().claimedSectors().contains(Utils::Extent(6, 7)));
    size_t copies = 0;
    for (const auto& [sector, component] : analyzer.impl().components())
        copies += component->componentType() == ctFAT32BootSectorCopy;
    EXPECT_EQ(copies, 1u);
}

TEST(LayoutAnalyzerSweep, BackupOfALostBootSectorMakesTheRecordAndNoLayout)
{
    for (EFileSystem kind : {fsFAT32, fsExFAT}) {
        SCOPED_TRACE(kind);
        SectorView device(20000);
        putVolume(device, 100, kind);
        device.fail(100);
        LayoutAnalyzer analyzer(&device);
        ASSERT_EQ(analyzer.setOption(loMode, lamSweep), ErrorCodes::resOK);
        ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
        runToEnd(analyzer);
        ASSERT_EQ(analyzer.fileSystemCount(), 1u);
        EXPECT_EQ(analyzer.fileSystemInfo(0).FirstSector, 100u);
        EXPECT_EQ(analyzer.fileSystemInfo(0).Score, 1.0f);
        EXPECT_EQ(analyzer.findings().FFromBackupUnreadable, 1u);
        // The copy is kept as a copy: the passes build no layout from it.
        const uint64_t copy = kind == fsFAT32 ? 106 : 112;
        const auto found = analyzer.impl().components().find(copy);
        ASSERT_NE(found, analyzer.impl().components().end());
        EXPECT_EQ(found->second->componentType(), kind == fsFAT32 ? ctFAT32BootSectorCopy : ctExFATBootSectorCopy);
    }
}

TEST(LayoutAnalyzerSweep, UnreadableSectorLosesOnlyItself)
{
    // The failing sector lies in the same segment as the boot sector: the segment cannot be
    // read as a whole, the sectors around the bad one still are.
    SectorView device(1024);
    putFAT16(device, 10);
    device.fail(3);
    const auto records = analyzeView(device, lamSweep);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].FirstSector, 10u);
}

TEST(LayoutAnalyzerSweep, TableIsReportedOnceAtItsFirstSector)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    // fat16-s512: 4 reserved sectors, 2 FATs of 64 sectors.
    KxSectorTest::ImageView view(dir / "fat16-s512.img");
    LayoutAnalyzer analyzer(&view);
    ASSERT_EQ(analyzer.setOption(loMode, lamSweep), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.start(), ErrorCodes::resOK);
    runToEnd(analyzer);
    std::vector<std::pair<uint64_t, Utils::Extent>> tables;
    for (const auto& [sector, component] : analyzer.impl().components())
        if (component->componentType() == ctFAT16Table || component->componentType() == ctFAT12Table)
            tables.emplace_back(sector, component->sectorRange());
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].first, 4u);
    EXPECT_EQ(tables[0].second, Utils::Extent(4, 132));
}

TEST(LayoutAnalyzerSweep, SectorSizesOf4096AreCountedIn512ByteUnits)
{
    KX_REQUIRE_SECTOR_IMAGES(dir);
    const auto records = analyzeImage(dir / "fat16-s4096.img", lamSweep);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].RelativeDataSector, 19u * 8);   // cluster area at volume sector 19
    EXPECT_EQ(records[0].OffsetOfRootDirectory, 11u * 4096);
    EXPECT_EQ(records[0].EndSector, 10240u * 8);
    EXPECT_FALSE(records[0].SR.isEmpty());
}
