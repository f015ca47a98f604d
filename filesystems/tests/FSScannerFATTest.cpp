// The FAT directory-tree scanner over hand-made volumes: cluster arithmetic, the choice
// between a file's chain and its contiguous run, names, the tree links (claims, duplicates,
// detached and re-attached directories) and the bounds that hostile disks run into.

#include "FileSystems/FATTable.h"
#include "ScannerOptionPresets.h"
#include "FileSystems/VolumeObject.h"
#include "FileSystems/FSScannerFAT.h"
#include "TinyFATVolume.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxTinyFAT;
using namespace KxVolumeTest;

namespace
{

using namespace ScannerOptionPresets;

std::unique_ptr<VolumeAnalyzerImpl> run(TinyFAT& fat, const VolumeAnalyzerOptions& options = RootOnly)
{
    return analyze(fat.view(), {fat.info()}, options);
}

std::vector<std::pair<uint64_t, uint64_t>> extentsOf(const VolumeObjectImpl& object)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Utils::Extent& e : object.dataExtents())
        out.emplace_back(e.begin(), e.end());
    return out;
}

}  // namespace

TEST(FSScannerFAT, ClusterArithmeticKeepsToTheVolume)
{
    TinyFAT fat(256, 4);  // 63 clusters: 2 to 64
    FSScannerFAT scanner(RootOnly, &fat.view(), fat.info());
    ASSERT_EQ(scanner.prepare(), 0);
    EXPECT_EQ(scanner.clusterToSector(2), 3u);
    EXPECT_EQ(scanner.clusterToSector(64), 3u + 62 * 4);
    EXPECT_EQ(scanner.clusterToSector(65), FSScannerFAT::NoSector) << "BlockCount + 2 is past the end";
    EXPECT_EQ(scanner.clusterToSector(1), FSScannerFAT::NoSector);
    EXPECT_EQ(scanner.clusterToSector(0xFFFFFFFF), FSScannerFAT::NoSector);
    EXPECT_EQ(scanner.sectorToCluster(7), 3u);
    EXPECT_EQ(scanner.sectorToCluster(8), FSScannerFAT::NoCluster) << "not a cluster's first sector";
    EXPECT_EQ(scanner.sectorToCluster(2), FSScannerFAT::NoCluster);

    FileSystemInfo tiny = fat.info();
    tiny.BlockSize = 256;  // below one sector: nothing to count clusters in
    FSScannerFAT unusable(RootOnly, &fat.view(), tiny);
    EXPECT_NE(unusable.prepare(), 0);
}

TEST(FSScannerFAT, ChainOrContiguousRun)
{
    // Files of the root directory, one per case; 1 sector per cluster, 253 clusters.
    struct Case
    {
        const char* FName;
        uint32_t FFirst;
        uint32_t FSize;
        std::vector<std::pair<uint32_t, uint16_t>> FLinks;
        std::vector<std::pair<uint64_t, uint64_t>> FExtents;  ///< in bytes
    };
    auto at = [](uint32_t cluster) { return (TinyFAT::DataSector + cluster - 2) * 512; };
    const Case Cases[] = {
        {"EXACT   BIN", 10, 1400, {{10, 11}, {11, 20}, {20, 0xFFFF}}, {{at(10), at(12)}, {at(20), at(21)}}},
        {"LONG    BIN", 30, 1400, {{30, 31}, {31, 40}, {40, 41}, {41, 0xFFFF}}, {{at(30), at(30) + 1400}}},
        {"SHORT   BIN", 50, 1400, {{50, 60}, {60, 0xFFFF}}, {{at(50), at(50) + 1400}}},
        {"LOOP    BIN", 70, 1024, {{70, 80}, {80, 70}}, {{at(70), at(71)}, {at(80), at(81)}}},
        {"FREELATRBIN", 90, 1024, {{90, 100}}, {{at(90), at(91)}, {at(100), at(101)}}},
        {"BADLINK BIN", 110, 1024, {{110, 300}}, {{at(110), at(110) + 1024}}},
        {"FREED   BIN", 120, 1500, {}, {{at(120), at(120) + 1500}}},
        {"EMPTY   BIN", 130, 0, {{130, 0xFFFF}}, {}},
        {"OUTSIDE BIN", 255, 100, {}, {}},        // BlockCount + 2
        {"LASTCLU BIN", 254, 2000, {}, {{at(254), at(255)}}},  // clipped at the volume's end
        {"HUGECLU BIN", 0x0FFFFFF0, 100, {}, {}},
    };
    TinyFAT fat;
    // Enough sound chains elsewhere that the damaged ones leave the table trusted.
    for (uint32_t c = 140; c < 160; ++c)
        fat.link(c, 0xFFFF);
    size_t slot = 0;
    for (const Case& c : Cases) {
        for (const auto& [cluster, next] : c.FLinks)
            fat.link(cluster, next);
        fat.put(TinyFAT::RootSector, slot++, file(c.FName, c.FFirst, c.FSize));
    }
    const auto analyzer = run(fat);
    const VolumeObjectImpl* root = analyzer->volume(0)->rootDirectory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), std::size(Cases));
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].FName);
        const VolumeObjectImpl* object = root->child(i);
        EXPECT_EQ(extentsOf(*object), Cases[i].FExtents);
        EXPECT_EQ(object->size(), Cases[i].FSize);
        EXPECT_FALSE(object->isDeleted());
        EXPECT_FLOAT_EQ(object->score(), 1.0f);
        EXPECT_EQ(object->containerLocation(), TinyFAT::RootSector * 512);
    }
    EXPECT_EQ(root->child(8)->dataLocation(), 0u) << "a cluster outside the volume names no data";
    EXPECT_EQ(root->child(2)->dataLocation(), at(50));
}

TEST(FSScannerFAT, DeletedFileGathersTheFreeClustersFromItsFirstOn)
{
    // Deleted files of the root directory, one per case; 1 sector per cluster, 253 clusters.
    struct Case
    {
        const char* FName;
        uint32_t FFirst;
        uint32_t FSize;
        std::vector<std::pair<uint32_t, uint16_t>> FLinks;
        std::vector<std::pair<uint64_t, uint64_t>> FExtents;  ///< in bytes
    };
    auto at = [](uint32_t cluster) { return (TinyFAT::DataSector + cluster - 2) * 512; };
    const Case Cases[] = {
        // Freed and nothing written since: the run of its size.
        {"FREED   BIN", 10, 1500, {}, {{at(10), at(10) + 1500}}},
        // Written around a live file (21, 22) and a bad cluster (24), then freed.
        {"AROUND  BIN", 20, 2000, {{21, 22}, {22, 0xFFFF}, {24, 0xFFF7}},
         {{at(20), at(21)}, {at(23), at(24)}, {at(25), at(26) + 464}}},
        // The first cluster belongs to a live file again: overwritten, taken as before by
        // its chain (too short here, so the run of its size).
        {"REUSED  BIN", 30, 1500, {{30, 31}, {31, 0xFFFF}}, {{at(30), at(30) + 1500}}},
        // Deleted without freeing its chain: the chain still holds it.
        {"KEPTCHN BIN", 40, 1024, {{40, 45}, {45, 0xFFFF}}, {{at(40), at(41)}, {at(45), at(46)}}},
        // More than the volume holds: the free clusters up to its end.
        {"TOEND   BIN", 250, 5000, {}, {{at(250), at(255)}}},
        {"EMPTY   BIN", 60, 0, {}, {}},
    };
    TinyFAT fat;
    for (uint32_t c = 140; c < 160; ++c)
        fat.link(c, 0xFFFF);
    size_t slot = 0;
    for (const Case& c : Cases) {
        for (const auto& [cluster, next] : c.FLinks)
            fat.link(cluster, next);
        fat.put(TinyFAT::RootSector, slot++, deleted(file(c.FName, c.FFirst, c.FSize)));
    }
    const auto analyzer = run(fat);
    const VolumeObjectImpl* root = analyzer->volume(0)->rootDirectory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), std::size(Cases));
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].FName);
        const VolumeObjectImpl* object = root->child(i);
        EXPECT_TRUE(object->isDeleted());
        EXPECT_EQ(extentsOf(*object), Cases[i].FExtents);
        EXPECT_EQ(object->dataLocation(), at(Cases[i].FFirst));
    }
}

TEST(FSScannerFAT, DeviceEndingInsideTheVolumeCutsWhatLiesBeyond)
{
    // The volume declares 253 clusters of 2 sectors but the device ends 203 sectors into the
    // data area, inside cluster 103 (a truncated image): what it holds of a file is kept, and
    // the file says that the rest lies beyond the device's end.
    struct Case
    {
        const char* FName;
        uint32_t FFirst;
        uint32_t FSize;
        std::vector<std::pair<uint32_t, uint16_t>> FLinks;
        std::vector<std::pair<uint64_t, uint64_t>> FExtents;  ///< in bytes
        bool FBeyond;
        bool FDeleted = false;
    };
    auto at = [](uint32_t cluster) { return (TinyFAT::DataSector + (cluster - 2) * 2) * 512; };
    const uint64_t deviceEnd = (TinyFAT::DataSector + 203) * 512;
    const Case Cases[] = {
        {"INSIDE  BIN", 10, 1500, {{10, 11}, {11, 0xFFFF}}, {{at(10), at(12)}}, false},
        {"PAST    BIN", 150, 900, {{150, 0xFFFF}}, {}, true},
        {"CHAINCUTBIN", 60, 5000, {{60, 61}, {61, 62}, {62, 160}, {160, 161}, {161, 0xFFFF}},
         {{at(60), at(63)}}, true},
        // No chain (its first FAT entry is free): the run of its size, up to the device's end.
        {"RUNCUT  BIN", 90, 20000, {}, {{at(90), deviceEnd}}, true},
        // Deleted: the free clusters from its first on, which run into the device's end.
        {"FREEDCUTBIN", 97, 9000, {}, {{at(97), deviceEnd}}, true, true},
        {"EMPTYPASBIN", 200, 0, {}, {}, false},
    };
    TinyFAT fat(509, 2);
    for (uint32_t c = 20; c < 40; ++c)
        fat.link(c, 0xFFFF);
    size_t slot = 0;
    for (const Case& c : Cases) {
        for (const auto& [cluster, next] : c.FLinks)
            fat.link(cluster, next);
        const Entry entry = file(c.FName, c.FFirst, c.FSize);
        fat.put(TinyFAT::RootSector, slot++, c.FDeleted ? deleted(entry) : entry);
    }
    FileSystemInfo info = fat.info();
    info.EndSector = TinyFAT::DataSector + 203;
    const auto analyzer = analyze(fat.view(), {info}, RootOnly);
    const VolumeObjectImpl* root = analyzer->volume(0)->rootDirectory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), std::size(Cases));
    for (size_t i = 0; i < std::size(Cases); ++i) {
        SCOPED_TRACE(Cases[i].FName);
        EXPECT_EQ(extentsOf(*root->child(i)), Cases[i].FExtents);
        EXPECT_EQ(root->child(i)->isBeyondDeviceEnd(), Cases[i].FBeyond);
    }

    // A chain into the cluster the device holds in part keeps that part.
    TinyFAT half(509, 2);
    half.link(102, 103);
    half.link(103, 104);
    half.link(104, 0xFFFF);
    half.put(TinyFAT::RootSector, 0, file("HALFCLU BIN", 102, 3000));
    const auto halfScan = analyze(half.view(), {info}, RootOnly);
    const VolumeObjectImpl* halfFile = halfScan->volume(0)->rootDirectory()->child(0);
    EXPECT_EQ(extentsOf(*halfFile), (std::vector<std::pair<uint64_t, uint64_t>>{{at(102), deviceEnd}}));
    EXPECT_TRUE(halfFile->isBeyondDeviceEnd());

    // The whole volume on the device: its last cluster ends it, nothing lies beyond.
    fat.put(TinyFAT::RootSector, slot, file("LASTCLU BIN", 254, 3000));
    const auto whole = run(fat);
    const VolumeObjectImpl* last = whole->volume(0)->rootDirectory()->child(slot);
    EXPECT_EQ(extentsOf(*last), (std::vector<std::pair<uint64_t, uint64_t>>{{at(254), at(255)}}));
    EXPECT_FALSE(last->isBeyondDeviceEnd());
}

TEST(FSScannerFAT, NamesOfPresentAndDeletedEntries)
{
    TinyFAT fat;
    const Entry photo = file("PHOTO~1 JPG", 10, 100);
    const uint8_t sum = shortNameChecksum(photo);
    const Entry gone = deleted(file("GONE    TXT", 11, 100));
    fat.putAll(TinyFAT::RootSector,
               {longNamePart(0x42, sum, u"o.jpg"), longNamePart(0x01, sum, u"Summer phot"), photo,
                deleted(longNamePart(0x41, shortNameChecksum(gone), u"Gone \u00e9t\u00e9.txt")), gone,
                file("\x05" "BC     TXT", 12, 100), file("NAME\x82   TXT", 13, 100)});
    const auto analyzer = run(fat);
    const VolumeObjectImpl* root = analyzer->volume(0)->rootDirectory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 4u);
    EXPECT_EQ(root->child(0)->name(), "Summer photo.jpg");
    EXPECT_EQ(root->child(0)->alternativeName(), "PHOTO~1.JPG");
    EXPECT_EQ(root->child(1)->name(), "Gone \u00e9t\u00e9.txt");
    EXPECT_EQ(root->child(1)->alternativeName(), "?ONE.TXT");
    EXPECT_TRUE(root->child(1)->isDeleted());
    EXPECT_FLOAT_EQ(root->child(1)->score(), 0.5f);
    EXPECT_EQ(root->child(2)->name(), "\u03c3BC.TXT") << "0x05 stands for 0xE5, code page 437 sigma";
    EXPECT_EQ(root->child(2)->alternativeName(), "");
    EXPECT_EQ(root->child(3)->name(), "NAME\u00e9.TXT");
}

TEST(FSScannerFAT, SubdirectoriesClaimsAndDuplicates)
{
    TinyFAT fat;
    // Root: present SUB and a deleted entry pointing at the same cluster.
    fat.putAll(TinyFAT::RootSector, {dir("SUB        ", 10), deleted(dir("OLDSUB     ", 10))});
    fat.chain({10});
    fat.putAll(fat.sectorOf(10), {dot(10), dotDot(0), file("INNER   TXT", 20, 10)});
    const auto analyzer = run(fat);
    const VolumeImpl* volume = analyzer->volume(0);
    const VolumeObjectImpl* root = volume->rootDirectory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 2u);
    const VolumeObjectImpl* sub = root->child(0);
    const VolumeObjectImpl* old = root->child(1);
    ASSERT_EQ(sub->childCount(), 3u) << "., .. and INNER.TXT";
    EXPECT_EQ(sub->child(2)->name(), "INNER.TXT");
    EXPECT_EQ(sub->child(2)->containerLocation(), fat.sectorOf(10) * 512);
    EXPECT_EQ(old->childCount(), 0u);
    EXPECT_EQ(old->duplicateOfSet(), sub);
    EXPECT_EQ(old->handle()->duplicateOf(), sub->handle());
    EXPECT_EQ(volume->detachedDirectoryCount(), 0u);
    EXPECT_EQ(volume->directoryCount(), 5);  // root, SUB, OLDSUB, ".", ".."
    EXPECT_EQ(volume->fileCount(), 1);
}

TEST(FSScannerFAT, UnclaimedDirectoriesAreReattachedOrDetached)
{
    TinyFAT fat;
    fat.putAll(TinyFAT::RootSector, {dir("KEEP       ", 10)});
    fat.chain({10});
    fat.putAll(fat.sectorOf(10), {dot(10), dotDot(0)});
    // A directory whose entry is gone but whose ".." still names KEEP.
    fat.putAll(fat.sectorOf(20), {dot(20), dotDot(10), file("LOST    JPG", 30, 10)});
    // One whose parent is unknown, and two whose ".." entries name each other.
    fat.putAll(fat.sectorOf(40), {dot(40), dotDot(50), file("ORPHAN  JPG", 31, 10)});
    fat.putAll(fat.sectorOf(60), {dot(60), dotDot(61)});
    fat.putAll(fat.sectorOf(61), {dot(61), dotDot(60)});

    const auto analyzer = run(fat, DataArea);
    const VolumeImpl* volume = analyzer->volume(0);
    const auto list = listing(*volume, true);
    const Listed* lost = find(list, "KEEP/LOST.JPG");
    ASSERT_NE(lost, nullptr);
    const VolumeObjectImpl* reattached = lost->FObject->parent();
    EXPECT_TRUE(reattached->isDeleted());
    EXPECT_EQ(reattached->containerLocation(), fat.sectorOf(10) * 512);
    EXPECT_EQ(reattached->name(), "");

    // The ".." loop is cut: one of the two hangs below the other, which stays detached.
    ASSERT_EQ(volume->detachedDirectoryCount(), 2u);
    EXPECT_EQ(volume->detachedDirectory(0)->dataLocation(), fat.sectorOf(40) * 512);
    EXPECT_TRUE(volume->detachedDirectory(0)->isDeleted());
    EXPECT_NE(find(list, "<detached 0>/ORPHAN.JPG"), nullptr);
    const VolumeObjectImpl* loopTop = volume->detachedDirectory(1);
    EXPECT_EQ(loopTop->parent(), nullptr);
    EXPECT_EQ(loopTop->dataLocation(), fat.sectorOf(61) * 512);
    ASSERT_EQ(loopTop->childCount(), 3u);
    EXPECT_EQ(loopTop->child(2)->dataLocation(), fat.sectorOf(60) * 512);
    EXPECT_EQ(loopTop->child(2)->childCount(), 2u);
}

TEST(FSScannerFAT, DirectoryLoopsEndAcyclic)
{
    // SUB holds an entry for itself, and its child DEEP holds an entry for SUB: claiming
    // either would make a directory its own ancestor.
    TinyFAT fat;
    fat.putAll(TinyFAT::RootSector, {dir("SUB        ", 10)});
    fat.chain({10});
    fat.chain({11});
    fat.putAll(fat.sectorOf(10), {dot(10), dotDot(0), dir("SELF       ", 10), dir("DEEP       ", 11)});
    fat.putAll(fat.sectorOf(11), {dot(11), dotDot(10), dir("BACK       ", 10), file("F       TXT", 12, 5)});
    for (const auto& options : {RootOnly, DataArea}) {
        const auto analyzer = run(fat, options);
        const VolumeImpl* volume = analyzer->volume(0);
        const auto list = listing(*volume, true, 100);
        std::vector<std::string> paths;
        for (const Listed& l : list)
            paths.push_back(l.FPath);
        EXPECT_EQ(paths, (std::vector<std::string>{"SUB", "SUB/SELF", "SUB/DEEP", "SUB/DEEP/BACK",
                                                   "SUB/DEEP/F.TXT"}));
        EXPECT_EQ(find(list, "SUB/SELF")->FObject->duplicateOfSet(), find(list, "SUB")->FObject);
    }
}

TEST(FSScannerFAT, UnchainedDirectoryStopsAtItsEndEntry)
{
    TinyFAT fat;
    fat.info().NumberOfFATs = 0;  // no table: directories are taken as consecutive clusters
    fat.putAll(TinyFAT::RootSector, {dir("SUB        ", 10)});
    Entry files[20];
    for (int i = 0; i < 20; ++i) {
        char name[] = "F00     TXT";
        name[1] = char('1' + i / 10);
        name[2] = char('0' + i % 10);
        files[i] = file(name, 100 + i, 10);
    }
    // Cluster 10 full (".", ".." and 14 files), cluster 11 three files and the end, cluster
    // 12 more entries that belong to nobody.
    fat.putAll(fat.sectorOf(10), {dot(10), dotDot(0), files[0], files[1], files[2], files[3], files[4],
                                   files[5], files[6], files[7], files[8], files[9], files[10], files[11],
                                   files[12], files[13], files[14], files[15], files[16]});
    fat.putAll(fat.sectorOf(12), {files[17], files[18], files[19]});
    const auto analyzer = run(fat);
    const VolumeObjectImpl* sub = analyzer->volume(0)->rootDirectory()->child(0);
    EXPECT_EQ(sub->childCount(), 19u);
    EXPECT_EQ(sub->child(18)->name(), "F26.TXT");
}

TEST(FSScannerFAT, DirectoryWalkEndsAtTheEntryLimit)
{
    // An unchained directory whose sectors go on and on with full sectors of entries.
    const uint64_t sectors = 3 + 4200;
    TinyFAT fat(sectors);
    fat.info().NumberOfFATs = 0;
    fat.putAll(TinyFAT::RootSector, {dir("BIG        ", 2)});
    fat.putAll(fat.sectorOf(2), {dot(2), dotDot(0)});
    for (uint64_t s = fat.sectorOf(2); s < sectors; ++s)
        for (size_t i = s == fat.sectorOf(2) ? 2 : 0; i < 16; ++i)
            fat.put(s, i, file("FILLER  BIN", 0, 0));
    const auto analyzer = run(fat);
    const VolumeObjectImpl* big = analyzer->volume(0)->rootDirectory()->child(0);
    EXPECT_EQ(big->childCount(), FSScannerFAT::MaxDirectoryEntries);
}

TEST(FSScannerFAT, EveryCandidateSectorLeavesThePendingSet)
{
    // Four sectors per cluster. The sweep ranges name sectors inside a directory that the
    // root leads to (visited before they come up), an unreadable sector and sectors past the
    // volume's end: the scan must still end.
    TinyFAT fat(256, 4);
    fat.putAll(TinyFAT::RootSector, {dir("SUB        ", 5)});
    fat.chain({5});
    fat.putAll(fat.sectorOf(5), {dot(5), dotDot(0), file("A       TXT", 6, 10)});
    fat.putAll(fat.sectorOf(9), {dot(9), dotDot(0), file("B       TXT", 10, 10)});
    fat.view().fail(fat.sectorOf(7) + 2);
    fat.info().SR.add(fat.sectorOf(5) + 1, fat.sectorOf(5) + 3);
    fat.info().SR.add(fat.sectorOf(7) + 2, fat.sectorOf(7) + 3);
    fat.info().SR.add(fat.sectorOf(9), fat.sectorOf(9) + 1);
    fat.info().SR.add(250, 400);
    const auto analyzer = run(fat, {1, 1, 0, 0});
    const VolumeImpl* volume = analyzer->volume(0);
    const auto list = listing(*volume, true);
    EXPECT_NE(find(list, "SUB/A.TXT"), nullptr);
    EXPECT_NE(find(list, "<detached 0>/B.TXT"), nullptr);
}

TEST(FSScannerFAT, UnreadableRootSectorKeepsTheEntriesBeforeIt)
{
    TinyFAT fat;
    fat.info().LengthOfRootDirectory = 1024;  // two sectors; the data area starts later
    fat.info().RelativeDataSector = 4;
    fat.putAll(TinyFAT::RootSector, {file("FIRST   TXT", 10, 10)});
    fat.put(TinyFAT::RootSector + 1, 0, file("SECOND  TXT", 11, 10));
    fat.view().fail(TinyFAT::RootSector + 1);
    const auto analyzer = run(fat);
    const VolumeObjectImpl* root = analyzer->volume(0)->rootDirectory();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 1u);
    EXPECT_EQ(root->child(0)->name(), "FIRST.TXT");
}

TEST(FSScannerFAT, FATCopyFailingItsCheckIsNotUsed)
{
    TinyFAT fat;
    // More defects than a third of the chains: the table is not trusted, every file is taken
    // as contiguous.
    for (uint32_t c = 20; c < 30; ++c)
        fat.link(c, 1);
    fat.chain({10, 12});
    fat.chain({41, 42});
    fat.put(TinyFAT::RootSector, 0, file("SPLIT   BIN", 10, 1024));
    fat.put(TinyFAT::RootSector, 1, deleted(file("AROUND  BIN", 40, 1536)));
    const auto analyzer = run(fat);
    const VolumeObjectImpl* split = analyzer->volume(0)->rootDirectory()->child(0);
    const uint64_t at10 = fat.sectorOf(10) * 512;
    EXPECT_EQ(extentsOf(*split), (std::vector<std::pair<uint64_t, uint64_t>>{{at10, at10 + 1024}}));
    // Without a table nothing tells live clusters from free ones.
    const VolumeObjectImpl* around = analyzer->volume(0)->rootDirectory()->child(1);
    const uint64_t at40 = fat.sectorOf(40) * 512;
    EXPECT_EQ(extentsOf(*around), (std::vector<std::pair<uint64_t, uint64_t>>{{at40, at40 + 1536}}));

    FATTable table(&fat.view(), fat.info(), 0);
    EXPECT_FALSE(table.isValid());
}
