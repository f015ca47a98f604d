// The exFAT directory-tree scanner over hand-made volumes: entry sets into objects, data
// extents from runs and chains, deleted and preallocated files, directories that end, folders
// placed before their parents, and hostile lengths, clusters and links.

#include "FileSystems/ExFATBitmap.h"
#include "ScannerOptionPresets.h"
#include "FileSystems/FSScannerExFAT.h"
#include "TinyExFATVolume.h"
#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

using namespace FileSystems;
using namespace KxTinyExFAT;
using KxVolumeTest::Listed;

namespace
{

using namespace ScannerOptionPresets;

uint64_t at(uint32_t cluster) { return TinyVolume::offsetOf(cluster); }

Utils::ExtentSet extents(std::initializer_list<std::pair<uint64_t, uint64_t>> list)
{
    Utils::ExtentSet set;
    for (const auto& [b, e] : list)
        set.append(b, e);
    return set;
}

struct Scan
{
    std::unique_ptr<VolumeAnalyzerImpl> FAnalyzer;
    const VolumeImpl* FVolume = nullptr;
    std::vector<Listed> FList;

    Scan(TinyVolume& v, const VolumeAnalyzerOptions& options, bool detached = true)
        : FAnalyzer(KxVolumeTest::analyze(v.view(), {v.info()}, options))
    {
        FVolume = FAnalyzer->volume(0);
        if (FVolume)
            FList = KxVolumeTest::listing(*FVolume, detached);
    }
    const VolumeObjectImpl* find(const std::string& path) const
    {
        const Listed* l = KxVolumeTest::find(FList, path);
        return l ? l->FObject : nullptr;
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const Listed& l : FList)
            out.push_back(l.FPath);
        return out;
    }
    FSScannerExFAT* scanner() const
    {
        return dynamic_cast<FSScannerExFAT*>(FAnalyzer->entry(0).FScanner.get());
    }
};

class ScannerOptions : public ::testing::TestWithParam<VolumeAnalyzerOptions>
{
};

TEST_P(ScannerOptions, PresentFilesAndFolders)
{
    TinyVolume v;
    // photo.jpg: 2500 bytes in the run 10 .. 12. DCIM in cluster 20 holds a chained photo
    // (30 -> 33 -> 31) and a name of 16 characters (two name entries). An empty file has
    // neither location nor extents.
    v.addToRoot(entrySet(u"photo.jpg", 10, 2500) + entrySet(u"DCIM", 20, ClusterBytes, true) +
                entrySet(u"empty.txt", 0, 0));
    v.write(20, entrySet(u"IMG_0001.JPG", 30, 3000, false, false) +
                    entrySet(u"Sixteen chars ok", 40, 100));
    v.chain({30, 33, 31});
    for (uint32_t c : {10, 11, 12, 20, 30, 31, 33, 40})
        v.markAllocated(c);

    const Scan scan(v, GetParam());
    ASSERT_NE(scan.FVolume, nullptr);
    ASSERT_NE(scan.FVolume->rootDirectory(), nullptr);
    EXPECT_EQ(scan.FVolume->rootDirectory()->dataLocation(), at(RootCluster));
    EXPECT_EQ(scan.FVolume->detachedDirectoryCount(), 0u);
    EXPECT_EQ(scan.paths(), (std::vector<std::string>{"photo.jpg", "DCIM", "DCIM/IMG_0001.JPG",
                                                      "DCIM/Sixteen chars ok", "empty.txt"}));

    const VolumeObjectImpl* photo = scan.find("photo.jpg");
    EXPECT_EQ(photo->size(), 2500u);
    EXPECT_FALSE(photo->isDeleted());
    EXPECT_EQ(photo->score(), 1.0f);
    EXPECT_EQ(photo->dataLocation(), at(10));
    EXPECT_EQ(photo->containerLocation(), at(RootCluster));
    EXPECT_EQ(photo->dataExtents(), extents({{at(10), at(13)}}));
    EXPECT_TRUE(photo->alternativeName().empty());

    const VolumeObjectImpl* chained = scan.find("DCIM/IMG_0001.JPG");
    EXPECT_EQ(chained->containerLocation(), at(20));
    EXPECT_EQ(chained->dataExtents(), extents({{at(30), at(31)}, {at(33), at(34)}, {at(31), at(32)}}));

    const VolumeObjectImpl* dcim = scan.find("DCIM");
    EXPECT_TRUE(dcim->isDirectory());
    EXPECT_EQ(dcim->dataLocation(), at(20));
    EXPECT_EQ(dcim->size(), ClusterBytes);

    const VolumeObjectImpl* empty = scan.find("empty.txt");
    EXPECT_EQ(empty->dataLocation(), 0u);
    EXPECT_TRUE(empty->dataExtents().isEmpty());

    // The allocation bitmap of the root directory is located and answers for clusters.
    ExFATBitmap* bitmap = scan.scanner()->bitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->extents(), extents({{at(BitmapCluster), at(BitmapCluster + 1)}}));
    EXPECT_EQ(bitmap->allocation(33), caAllocated);
    EXPECT_EQ(bitmap->allocation(34), caFree);
    EXPECT_EQ(bitmap->allocation(1), caUnknown);
    EXPECT_EQ(bitmap->allocation(102), caUnknown);
}

INSTANTIATE_TEST_SUITE_P(FSScannerExFAT, ScannerOptions,
                         ::testing::Values(RootOnly, DataArea, VolumeAnalyzerOptions{1, 1, 0, 0}));

}  // namespace

TEST(FSScannerExFAT, DeletedFilesAndFolders)
{
    TinyVolume v;
    // A deleted NoFatChain file of 2100 bytes gets the three clusters from its first one; a
    // deleted folder is read and its deleted files listed under it.
    v.addToRoot(deleted(entrySet(u"gone.jpg", 40, 2100)) + deleted(entrySet(u"OLD", 50, 2 * ClusterBytes, true)));
    v.write(50, deleted(entrySet(u"inside.txt", 60, 10)));
    v.write(51, deleted(entrySet(u"second cluster.txt", 61, 10)));

    const Scan scan(v, RootOnly);
    const VolumeObjectImpl* gone = scan.find("gone.jpg");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_EQ(gone->score(), 0.5f);
    EXPECT_EQ(gone->dataExtents(), extents({{at(40), at(43)}}));
    const VolumeObjectImpl* old = scan.find("OLD");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->isDeleted());
    for (const char* path : {"OLD/inside.txt", "OLD/second cluster.txt"}) {
        SCOPED_TRACE(path);
        ASSERT_NE(scan.find(path), nullptr);
        EXPECT_TRUE(scan.find(path)->isDeleted());
    }
    EXPECT_EQ(scan.FVolume->detachedDirectoryCount(), 0u);
}

TEST(FSScannerExFAT, PreallocatedFilesKeepTheDirectoryGoing)
{
    TinyVolume v;
    // A recording folder of two clusters: the first holds ten preallocated files (valid length
    // below the data length), the second one more file. The preallocated files' extents cover
    // what was written; one with nothing written has none.
    v.addToRoot(entrySet(u"REC", 20, 2 * ClusterBytes, true));
    Entries first;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint64_t valid = i == 9 ? 0 : 1500 + i;
        first = first + entrySet(u"clip" + std::u16string(1, char16_t(u'0' + i)) + u".mp4", 30 + 3 * i,
                                 3 * ClusterBytes, false, true, valid);
    }
    ASSERT_EQ(first.size(), 30u);
    v.write(20, first);
    v.write(21, entrySet(u"after.txt", 70, 10));

    for (const auto& options : {RootOnly, DataArea}) {
        const Scan scan(v, options);
        for (uint32_t i = 0; i < 10; ++i) {
            const std::string path = "REC/clip" + std::to_string(i) + ".mp4";
            SCOPED_TRACE(path);
            const VolumeObjectImpl* clip = scan.find(path);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->size(), 3 * ClusterBytes);
            const uint32_t c = 30 + 3 * i;
            if (i == 9)
                EXPECT_TRUE(clip->dataExtents().isEmpty());
            else
                EXPECT_EQ(clip->dataExtents(), extents({{at(c), at(c + 1)}, {at(c + 1), at(c + 1) + 476 + i}}));
        }
        EXPECT_NE(scan.find("REC/after.txt"), nullptr);
    }
}

TEST(FSScannerExFAT, IncompleteEntrySetsMakeNoObject)
{
    TinyVolume v;
    Entries wrongCount = entrySet(u"Sixteen chars ok", 40, 10);
    wrongCount[0][1] = 2;  // the name needs two name entries, the file entry counts one
    Entries noStream = entrySet(u"nostream", 41, 10);
    noStream.erase(noStream.begin() + 1);
    Entries shortName = entrySet(u"A name of twenty chr", 42, 10);
    shortName.pop_back();  // the second name entry is missing
    v.addToRoot(wrongCount + entrySet(u"after count.txt", 43, 10) + noStream + entrySet(u"after stream.txt", 44, 10) +
                shortName + entrySet(u"after name.txt", 45, 10));
    const Scan scan(v, RootOnly);
    EXPECT_EQ(scan.paths(), (std::vector<std::string>{"after count.txt", "after stream.txt", "after name.txt"}));
}

TEST(FSScannerExFAT, TwoInvalidEntriesEndTheDirectoryAfterTheirCluster)
{
    Entry junk{};
    junk[0] = 0x99;
    for (const bool twoInvalid : {false, true}) {
        SCOPED_TRACE(twoInvalid);
        TinyVolume v;
        v.addToRoot(entrySet(u"D", 20, 3 * ClusterBytes, true));
        v.write(20, entrySet(u"one.txt", 40, 10));
        v.write(21, (twoInvalid ? Entries{junk, junk} : Entries{junk}) + entrySet(u"two.txt", 41, 10));
        v.write(22, entrySet(u"three.txt", 42, 10));
        const Scan scan(v, RootOnly);
        EXPECT_NE(scan.find("D/one.txt"), nullptr);
        EXPECT_NE(scan.find("D/two.txt"), nullptr) << "the cluster's acceptable entries are kept";
        EXPECT_EQ(scan.find("D/three.txt") != nullptr, !twoInvalid);
    }
}

TEST(FSScannerExFAT, ChainsThatLoopOrLeaveTheVolume)
{
    TinyVolume v;
    v.addToRoot(entrySet(u"loop.bin", 50, 5 * ClusterBytes, false, false) +
                entrySet(u"leaves.bin", 60, 3 * ClusterBytes, false, false) +
                entrySet(u"near the end.bin", 100, 4 * ClusterBytes));
    v.setFAT(50, 51), v.setFAT(51, 50);
    v.setFAT(60, 61), v.setFAT(61, 0x7FFFFFFF);
    const Scan scan(v, RootOnly);
    EXPECT_EQ(scan.find("loop.bin")->dataExtents(), extents({{at(50), at(52)}}));
    EXPECT_EQ(scan.find("leaves.bin")->dataExtents(), extents({{at(60), at(62)}}));
    // The run of a NoFatChain file is clipped at the volume's last cluster (101).
    EXPECT_EQ(scan.find("near the end.bin")->dataExtents(), extents({{at(100), at(102)}}));
}

TEST(FSScannerExFAT, WithoutAnAcceptedTableChainsAreRuns)
{
    TinyVolume v;
    v.addToRoot(entrySet(u"chained.bin", 30, 3 * ClusterBytes, false, false));
    v.chain({30, 35, 33});
    for (uint32_t c = 40; c < 100; ++c)
        v.setFAT(c, 0xFFFFFFF5);  // not a table any more
    const Scan scan(v, RootOnly);
    EXPECT_EQ(scan.scanner()->table(), nullptr);
    EXPECT_EQ(scan.find("chained.bin")->dataExtents(), extents({{at(30), at(33)}}));
}

TEST(FSScannerExFAT, UnclaimedDirectoriesAreDetachedAndDeleted)
{
    TinyVolume v;
    v.write(60, deleted(entrySet(u"orphan.txt", 70, 10)));
    // A cluster of file data and an empty cluster make no directory.
    v.fill(80, 0xAB);
    {
        const Scan scan(v, DataArea);
        ASSERT_EQ(scan.FVolume->detachedDirectoryCount(), 1u);
        const VolumeObjectImpl* detached = scan.FVolume->detachedDirectory(0);
        EXPECT_TRUE(detached->isDeleted());
        EXPECT_EQ(detached->dataLocation(), at(60));
        EXPECT_EQ(scan.paths(), (std::vector<std::string>{"<detached 0>/orphan.txt"}));
    }
    // Only the tree from the root is read without the data-area option.
    const Scan rootOnly(v, RootOnly);
    EXPECT_EQ(rootOnly.FVolume->detachedDirectoryCount(), 0u);
    // The sweep ranges name the candidate sectors.
    TinyVolume swept;
    swept.write(60, deleted(entrySet(u"orphan.txt", 70, 10)));
    FileSystemInfo info = swept.info();
    info.SR.add(TinyVolume::sectorOf(60), TinyVolume::sectorOf(61));
    const auto analyzer = KxVolumeTest::analyze(swept.view(), {info}, {1, 1, 0, 0});
    EXPECT_EQ(analyzer->volume(0)->detachedDirectoryCount(), 1u);
}

TEST(FSScannerExFAT, FolderBeforeItsParentKeepsItsFilesPaths)
{
    // Parent (cluster 80) names Long, a NoFatChain folder of four clusters at 20 .. 23: the
    // data-area scan reaches Long's clusters long before Parent's entry. Sets of four entries
    // after one of three straddle every cluster boundary.
    TinyVolume v;
    v.addToRoot(entrySet(u"Parent", 80, ClusterBytes, true));
    v.write(80, entrySet(u"Long", 20, 4 * ClusterBytes, true));
    Entries entries = entrySet(u"first.txt", 30, 10);
    std::vector<std::string> expected{"Parent", "Parent/Long", "Parent/Long/first.txt"};
    for (int i = 0; entries.size() + 4 <= 4 * EntriesPerCluster; ++i) {
        const std::string name = "A file with name " + std::to_string(100 + i);
        entries = entries + entrySet(std::u16string(name.begin(), name.end()), 0, 0);
        expected.push_back("Parent/Long/" + name);
    }
    v.write(20, entries);

    for (const auto& options : {RootOnly, DataArea}) {
        const Scan scan(v, options);
        EXPECT_EQ(scan.paths(), expected);
        EXPECT_EQ(scan.FVolume->detachedDirectoryCount(), 0u);
        EXPECT_EQ(scan.find("Parent/Long")->dataExtents(), extents({{at(20), at(24)}}));
    }
}

TEST(FSScannerExFAT, ChainedFolderReadFromAPieceFirst)
{
    // A chained folder 70 -> 25: with the data-area option cluster 25 is read on its own
    // first; the folder's own read later covers it, so its files are listed once, under it.
    TinyVolume v;
    v.addToRoot(entrySet(u"Chained", 70, 2 * ClusterBytes, true, false));
    v.chain({70, 25});
    Entries first;
    for (int i = 0; i < 10; ++i)
        first = first + entrySet(u"file" + std::u16string(1, char16_t(u'0' + i)), 0, 0);
    first.push_back(fileEntry(2, 0x20));  // a set that straddles into cluster 25
    v.write(70, first);
    v.write(25, Entries{streamEntry(5, 0, 0), nameEntry(u"split")} + entrySet(u"last", 0, 0));
    const Scan scan(v, DataArea);
    EXPECT_EQ(scan.FVolume->detachedDirectoryCount(), 0u);
    EXPECT_NE(scan.find("Chained/split"), nullptr);
    EXPECT_NE(scan.find("Chained/last"), nullptr);
    EXPECT_EQ(scan.FList.size(), 13u);
}

TEST(FSScannerExFAT, LoopsOfFoldersStayAcyclic)
{
    // A names B, B names A back, and A names the root and itself.
    TinyVolume v;
    v.addToRoot(entrySet(u"A", 20, ClusterBytes, true));
    v.write(20, entrySet(u"B", 21, ClusterBytes, true) + entrySet(u"root again", RootCluster, ClusterBytes, true) +
                    entrySet(u"self", 20, ClusterBytes, true) + entrySet(u"a.txt", 40, 10));
    v.write(21, entrySet(u"back to A", 20, ClusterBytes, true) + entrySet(u"b.txt", 41, 10));
    for (const auto& options : {RootOnly, DataArea}) {
        const Scan scan(v, options);
        ASSERT_NE(scan.FVolume->rootDirectory(), nullptr);
        EXPECT_NE(scan.find("A/a.txt"), nullptr);
        EXPECT_NE(scan.find("A/B/b.txt"), nullptr);
        EXPECT_LT(scan.FList.size(), 20u);
    }
}

TEST(FSScannerExFAT, HostileLengthsAndClusters)
{
    TinyVolume v;
    // A folder whose run runs far past the volume's end, a stream naming a cluster past the
    // heap, and one longer than the heap: the run is clipped, the others make no object.
    v.addToRoot(entrySet(u"Huge", 95, 90 * ClusterBytes, true) + entrySet(u"outside.bin", 500, 10) +
                entrySet(u"too long.bin", 10, 1000 * ClusterBytes) + entrySet(u"fine.txt", 40, 10));
    std::vector<std::string> expected{"Huge"};
    for (uint32_t c = 95; c <= 101; ++c) {
        const std::string name = "in cluster " + std::to_string(c);
        v.write(c, entrySet(std::u16string(name.begin(), name.end()), 0, 0));
        expected.push_back("Huge/" + name);
    }
    expected.push_back("fine.txt");
    const Scan scan(v, DataArea);
    EXPECT_EQ(scan.paths(), expected);
    EXPECT_EQ(scan.find("Huge")->dataExtents(), extents({{at(95), at(102)}}));
}

TEST(FSScannerExFAT, ClusterCountBeyondTheImageListsOnlyItsClusters)
{
    // A boot sector may claim far more clusters than the image holds (a truncated card
    // image): entries may then claim lengths of terabytes. A run, or the free run a deleted
    // chained file leaves, lists only the clusters the image has; here the image ends one
    // sector into the last cluster, which still gives its first sector.
    TinyVolume v;
    const uint64_t huge = uint64_t(0xFFFF0000) * ClusterBytes;
    v.addToRoot(entrySet(u"run.bin", 2, huge) + deleted(entrySet(u"freed.bin", 60, huge, false, false)));
    FileSystemInfo info = v.info();
    info.BlockCount = 0xFFFFFFF0;
    info.EndSector -= 1;
    const std::unique_ptr<VolumeAnalyzerImpl> analyzer = KxVolumeTest::analyze(v.view(), {info}, RootOnly);
    ASSERT_NE(analyzer->volume(0), nullptr);
    const std::vector<Listed> list = KxVolumeTest::listing(*analyzer->volume(0), true);
    const Listed* run = KxVolumeTest::find(list, "run.bin");
    const Listed* freed = KxVolumeTest::find(list, "freed.bin");
    ASSERT_NE(run, nullptr);
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(run->FObject->dataExtents(), extents({{at(2), at(101) + 512}}));
    EXPECT_EQ(freed->FObject->dataExtents(), extents({{at(60), at(101) + 512}}));
    // Both go on beyond the end of the image.
    EXPECT_TRUE(run->FObject->isBeyondDeviceEnd());
    EXPECT_TRUE(freed->FObject->isBeyondDeviceEnd());
}

TEST(FSScannerExFAT, UnreadableClusterLosesOnlyItsEntries)
{
    TinyVolume v;
    v.addToRoot(entrySet(u"D", 20, 3 * ClusterBytes, true));
    v.write(20, entrySet(u"one.txt", 40, 10));
    v.write(21, entrySet(u"two.txt", 41, 10));
    v.write(22, entrySet(u"three.txt", 42, 10));
    v.view().fail(TinyVolume::sectorOf(21) + 1);
    const Scan scan(v, DataArea);
    EXPECT_EQ(scan.paths(), (std::vector<std::string>{"D", "D/one.txt", "D/three.txt"}));
}

TEST(FSScannerExFAT, BitmapBeyondTheClusterCountIsNotTaken)
{
    TinyVolume v;
    v.root({labelEntry(u"KX"), bitmapEntry(BitmapCluster, 100), upCaseEntry(UpCaseCluster, 128)});
    const Scan scan(v, RootOnly);
    EXPECT_EQ(scan.scanner()->bitmap(), nullptr);
    ASSERT_NE(scan.FVolume->rootDirectory(), nullptr);
}

TEST(FSScannerExFAT, RejectsOtherKindsAndTinyClusters)
{
    TinyVolume v;
    FileSystemInfo info = v.info();
    for (const auto& [kind, blockSize] :
         {std::pair{fsFAT32, 1024u}, std::pair{fsExFAT, 256u}, std::pair{fsExFAT, 64u << 20}}) {
        info.FileSystem = kind;
        info.BlockSize = blockSize;
        FSScannerExFAT scanner(DefaultVolumeAnalyzerOptions, &v.view(), info);
        EXPECT_EQ(scanner.prepare(), 1);
    }
}
