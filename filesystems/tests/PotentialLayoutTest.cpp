// Candidate layouts: what boot sectors, tables and directories make of them, which evidence a
// layout accepts, the geometry two directories imply, scores, and the records layouts become.

#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentExFATTable.h"
#include "FileSystems/ComponentFAT12Table.h"
#include "FileSystems/ComponentFAT16BootSector.h"
#include "FileSystems/ComponentFAT16Table.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "FileSystems/ComponentFAT32Table.h"
#include "FileSystems/ComponentFATDirectory.h"
#include "FileSystems/FileSystemInfo.h"
#include "FileSystems/PotentialLayout.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace FileSystems;
using namespace KxLayoutTest;

namespace
{

// Builds a FAT12 or FAT16 table component at sector `at`, with `span` sectors per copy and every
// entry zero. All copies get equal contents, so they agree with each other. With `copies` 0 the
// table has a place and a span but no copy at all, which the test of unusable tables relies on.
std::unique_ptr<ComponentFAT1XTable> fat1xTable(EComponentType type, uint64_t at, uint32_t span,
                                                uint32_t copies)
{
    auto table = std::make_unique<ComponentFAT1XTable>(type, at, span);
    for (uint32_t i = 0; i < copies; ++i) {
        // A 512-byte sector holds 256 entries of 16 bits, or 341 whole entries of 12 bits (4096 /
        // 12 = 341.3). Rounding down per sector gives 9 sectors 3069 entries, slightly fewer than
        // the 3072 that fit when entries cross sector borders.
        FAT16EntryList entries(span * (type == ctFAT12Table ? 341 : 256), 0);
        table->addCopy(entries);
    }
    return table;
}

// Builds a directory of `length` sectors at sector `at`. `self` is the cluster its "." entry
// names, with 0 for no such entry. `high` is the highest cluster its entries refer to, and
// `highSize` the byte size that goes with that cluster.
std::unique_ptr<ComponentFATDirectory> directory(uint64_t at, uint32_t length, uint32_t self,
                                                 uint32_t high, bool root = false,
                                                 uint32_t highSize = 0)
{
    auto d = std::make_unique<ComponentFATDirectory>(at);
    d->setSectorCounts(length, 0);
    // The first flag says that the start of the directory was seen. A root directory has a start
    // but no "." entry, so it sets the flag even though `self` is 0.
    d->setStart(self != 0 || root, root, self);
    d->raiseHighCluster(high, highSize);
    return d;
}

/// The FAT16 volume of the worked example: at sector 63, 1 reserved sector, 2 FATs of 200
/// sectors, 512 root entries (32 sectors), clusters of 4 sectors.
std::unique_ptr<ComponentFAT16BootSector> exampleFAT16BootSector(uint16_t bytesPerSector = 512,
                                                                 uint16_t rootEntries = 512)
{
    // Only the values that matter to these tests are set here. The reserved sector, the two FATs
    // and the 4-sector clusters come from the helper, so changing its defaults shifts the sector
    // numbers in nearly every test below.
    FATParameters p;
    p.BytesPerSector = bytesPerSector;
    p.RootEntries = rootEntries;
    p.TotalSectors = 200000;
    p.SectorsPerFAT = 200;
    const Sector s = fat16BootSector(p);
    return std::make_unique<ComponentFAT16BootSector>(63, s.data());
}

// Returns the single layout of the map. A wrong count is recorded as a failure without ending the
// test. The map keeps ownership, so the reference is good only while the entry stays in it.
PotentialLayout& only(PotentialLayout::Map& layouts)
{
    EXPECT_EQ(layouts.size(), 1u);
    return *layouts.begin()->second;
}

}  // namespace

TEST(PotentialLayout, BootSectorLayoutTakesTheTableAtItsPlace)
{
    auto boot = exampleFAT16BootSector();
    PotentialLayout::Map layouts;
    PotentialLayout::addLayout(layouts, *boot);
    PotentialLayout& layout = only(layouts);
    EXPECT_EQ(layout.fileSystem(), fsFAT16);
    // 63 + 1 + 400 + 32 = 496, the sector of cluster 2. Later tests use 496 directly.
    EXPECT_EQ(layout.dataStartSector(), 63u + 1 + 400 + 32);
    EXPECT_EQ(layout.clusterSize(), 2048u);
    // A boot sector states the size of its volume, so the earliest and latest possible ends
    // coincide. Layouts made from tables or directories have a range instead.
    EXPECT_EQ(layout.maxEndOfFS(), layout.minEndOfFS());

    // The boot sector puts its first FAT at 63 + 1 = 64 with 200 sectors per copy. Each of these
    // three tables misses in one property only: place, length or kind. A check that is dropped
    // therefore fails on its own line.
    auto misplaced = fat1xTable(ctFAT16Table, 65, 200, 2);
    auto short_ = fat1xTable(ctFAT16Table, 64, 199, 2);
    auto fat12 = fat1xTable(ctFAT12Table, 64, 200, 2);
    EXPECT_FALSE(layout.addComponent(*misplaced));
    EXPECT_FALSE(layout.addComponent(*short_));
    EXPECT_FALSE(layout.addComponent(*fat12));

    auto table = fat1xTable(ctFAT16Table, 64, 200, 2);
    PotentialLayout::addOrUpdateLayout(layouts, *table);
    EXPECT_EQ(layouts.size(), 1u);  // joined; no candidates made
    // The layout refers to the component itself rather than to a copy, so a table must outlive the
    // layouts that took it.
    EXPECT_EQ(layout.fatTableComponent(), table.get());

    // A second table that fits as well stays out.
    auto again = fat1xTable(ctFAT16Table, 64, 200, 2);
    EXPECT_FALSE(layout.addComponent(*again));
    EXPECT_EQ(layout.fatTableComponent(), table.get());
}

TEST(PotentialLayout, TablesInABootSectorsFATAreaMakeNoCandidates)
{
    // The example's FATs take sectors 64 to 463. A table there that does not match the boot
    // sector (copies that differ, a copy measured too long) is still its FAT: candidates from
    // it would put a second volume over the same clusters. Anything else still makes them.
    struct Case
    {
        // Names the case in the failure output through SCOPED_TRACE.
        const char* FName;
        EComponentType FType;
        uint64_t FAt;
        uint32_t FSpan, FCopies;
        size_t FCandidates;
    };
    // Where the table begins decides: 463 is still inside the FATs although its two sectors run
    // past them, while 464 is already the root directory. The kind matters too, as a FAT12 table
    // at 64 cannot be the FAT of a FAT16 volume and gets its 20 candidates.
    const Case cases[] = {
        {"first copy alone", ctFAT16Table, 64, 200, 1, 0},
        {"second copy alone", ctFAT16Table, 264, 200, 1, 0},
        {"copy measured too long", ctFAT16Table, 64, 230, 1, 0},
        {"last FAT sector", ctFAT16Table, 463, 2, 1, 0},
        {"just after the FATs", ctFAT16Table, 464, 2, 1, 40},
        {"before the FATs", ctFAT16Table, 40, 20, 1, 40},
        {"another kind", ctFAT12Table, 64, 8, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FName);
        auto boot = exampleFAT16BootSector();
        PotentialLayout::Map layouts;
        PotentialLayout::addLayout(layouts, *boot);
        auto table = fat1xTable(c.FType, c.FAt, c.FSpan, c.FCopies);
        PotentialLayout::addOrUpdateLayout(layouts, *table);
        // The layout of the boot sector itself stays in the map in each case, hence the 1.
        EXPECT_EQ(layouts.size(), 1 + c.FCandidates);
    }
    // The second copy, found apart from the first that the boot sector's layout took.
    auto boot = exampleFAT16BootSector();
    PotentialLayout::Map layouts;
    PotentialLayout::addLayout(layouts, *boot);
    auto both = fat1xTable(ctFAT16Table, 64, 200, 2);
    // 264 = 64 + 200 is where the second copy starts. The layout already has its table by then, so
    // this one must be dropped without replacing it and without making candidates.
    auto second = fat1xTable(ctFAT16Table, 264, 200, 1);
    PotentialLayout::addOrUpdateLayout(layouts, *both);
    PotentialLayout::addOrUpdateLayout(layouts, *second);
    EXPECT_EQ(only(layouts).fatTableComponent(), both.get());
}

TEST(PotentialLayout, BootSectorWithLargeSectorsIsScaledTo512ByteUnits)
{
    // The same geometry in 4096-byte sectors: every sector count is 8 device sectors; 4096
    // root entries take 32 volume sectors.
    auto boot = exampleFAT16BootSector(4096, 4096);
    PotentialLayout::Map layouts;
    PotentialLayout::addLayout(layouts, *boot);
    // Only the counts inside the volume are scaled. The boot sector's own position, 63, is already
    // in 512-byte sectors, so the data area starts at 63 + 433 * 8 = 3527.
    EXPECT_EQ(only(layouts).dataStartSector(), 63u + (1 + 400 + 32) * 8);
    // The table recogniser measures in 512-byte sectors; the root of 256 device sectors lies
    // beyond the candidate root sizes, the boot sector still claims the table.
    auto table = fat1xTable(ctFAT16Table, 63 + 8, 1600, 2);
    PotentialLayout::addOrUpdateLayout(layouts, *table);
    EXPECT_EQ(layouts.size(), 1u);
    EXPECT_EQ(only(layouts).fatTableComponent(), table.get());
}

TEST(PotentialLayout, TableWithoutBootSectorMakesACandidatePerGeometry)
{
    // FAT12, 9 sectors per copy, 2 copies at 1..19: 9 x 4096 / 12 = 3072 entries.
    auto table = fat1xTable(ctFAT12Table, 1, 9, 2);
    PotentialLayout::Map layouts;
    PotentialLayout::addOrUpdateLayout(layouts, *table);
    // Five possible root directory sizes times four cluster sizes. Several layouts share a data
    // start, so the map has to keep entries with equal keys.
    ASSERT_EQ(layouts.size(), 20u);
    std::set<std::pair<uint64_t, uint32_t>> seen;
    for (const auto& [start, layout] : layouts) {
        EXPECT_EQ(layout->fileSystem(), fsFAT12);
        EXPECT_EQ(layout->fatTableComponent(), table.get());
        // The second copy ends at 1 + 2 * 9 = 19. What lies between it and the data area is the
        // root directory: 2 sectors hold 32 entries of 32 bytes, 32 sectors hold 512.
        const uint64_t gap = start - 19;
        EXPECT_TRUE(gap == 2 || gap == 4 || gap == 8 || gap == 16 || gap == 32) << gap;
        // The latest end counts all 3072 entries as clusters, including the two that never stand
        // for one, so it is an upper bound. For a data start of 21 and 512-byte clusters it is 21
        // + 3072 = 3093.
        EXPECT_EQ(layout->maxEndOfFS(), start + uint64_t(layout->clusterSize()) * 3072 / 512);
        // 2730 is what a FAT of 8 sectors could hold (8 * 4096 / 12, rounded down). A smaller
        // volume would not have needed the ninth sector, so the end cannot lie earlier.
        EXPECT_EQ(layout->minEndOfFS(), start + uint64_t(layout->clusterSize()) * 2730 / 512);
        seen.emplace(start, layout->clusterSize());
    }
    EXPECT_EQ(seen.size(), 20u);
    // The pairs sort by start, then by cluster size, so the first one has the smallest cluster at
    // the nearest start and the last one the largest cluster at the farthest.
    EXPECT_EQ(seen.begin()->second, 512u);
    EXPECT_EQ(seen.rbegin()->second, 4096u);
}

TEST(PotentialLayout, CandidateCountsPerKind)
{
    struct Case
    {
        // Held through the base class so that one list can mix table kinds; addOrUpdateLayout has
        // to tell them apart by itself.
        std::unique_ptr<Component> FTable;
        size_t FLayouts;
        uint32_t FLargestCluster;
    };
    // Cluster sizes are powers of two. From 512 to 65536 there are 8, which is the whole FAT32
    // count. From 512 (2^9) to 33554432 (2^25) there are 17, the exFAT count. FAT16 reaches 40
    // because each cluster size is also combined with the possible root sizes.
    Case cases[] = {
        {fat1xTable(ctFAT16Table, 4, 64, 2), 40, 65536},
        {std::make_unique<ComponentFAT32Table>(32, 630, 2), 8, 65536},
        {std::make_unique<ComponentExFATTable>(2048, 128, 1), 17, 33554432},
    };
    for (const Case& c : cases) {
        PotentialLayout::Map layouts;
        PotentialLayout::addOrUpdateLayout(layouts, *c.FTable);
        EXPECT_EQ(layouts.size(), c.FLayouts) << c.FTable->toString();
        uint32_t largest = 0;
        for (const auto& [start, layout] : layouts)
            largest = std::max(largest, layout->clusterSize());
        EXPECT_EQ(largest, c.FLargestCluster);
    }
    // FAT32 and exFAT candidates start their data area right after the table.
    PotentialLayout::Map layouts;
    ComponentFAT32Table fat32(32, 630, 2);
    PotentialLayout::addOrUpdateLayout(layouts, fat32);
    EXPECT_EQ(layouts.begin()->first, 32u + 1260);
    // All eight layouts share the start 1292, and entries with equal keys keep their insertion
    // order, so the first is the one with 512-byte clusters. A FAT32 sector holds 128 entries of 4
    // bytes, and here each stands for one sector: 1292 + 80640 = 81932.
    EXPECT_EQ(layouts.begin()->second->maxEndOfFS(), 1292u + 630 * 128);
}

TEST(PotentialLayout, TablesThatCannotHoldEntriesMakeNoCandidates)
{
    ComponentFAT32Table empty(32, 0, 2);  // a table shorter than its header
    auto noCopies = fat1xTable(ctFAT16Table, 4, 64, 0);
    for (const Component* table : {static_cast<const Component*>(&empty),
                                   static_cast<const Component*>(noCopies.get())}) {
        PotentialLayout::Map layouts;
        PotentialLayout::addOrUpdateLayout(layouts, *table);
        EXPECT_TRUE(layouts.empty()) << table->toString();
        // fromTable gives null for such a table, so code that calls it directly has to test the
        // result before use.
        EXPECT_FALSE(PotentialLayout::fromTable(*table, 4096, 512));
    }
}

// Two directories that name their own clusters fix a geometry: the distance in sectors divided by
// the distance in clusters is the cluster size, and going back from either directory to cluster 2
// gives the data start. For the first case that is 64 / 8 = 8 sectors, and 10000 - 98 * 8 = 9216.
TEST(PotentialLayout, DirectoryPairGeometry)
{
    struct Case
    {
        uint64_t FBeginA;
        uint32_t FSelfA;
        uint64_t FBeginB;
        uint32_t FSelfB;
        bool FFound;
        uint64_t FDataStart;
        uint32_t FClusterSize;
    };
    // The rejected rows follow from the same sums. 8 sectors over 8 clusters give 512 bytes, 6
    // over 2 give 3 sectors or 1536 bytes, and 10 - 98 * 8 is negative. The accepted row with 104
    // has 64 / 4 = 16 sectors, so its data starts at 10000 - 98 * 16 = 8432.
    const Case cases[] = {
        {10000, 100, 10064, 108, true, 9216, 4096},  // 32768 bytes over 8 clusters
        {10064, 108, 10000, 100, true, 9216, 4096},  // the order of the arguments is free
        {10000, 100, 10008, 108, false, 0, 0},       // clusters of 512 bytes are too ambiguous
        {10000, 100, 10006, 102, false, 0, 0},       // 1536-byte clusters do not exist
        {10000, 100, 10064, 100, false, 0, 0},       // same cluster at two places
        {10000, 108, 10064, 100, false, 0, 0},       // the later directory names the lower one
        {10000, 100, 10064, 104, true, 8432, 8192},
        {10000, 0, 10064, 108, false, 0, 0},         // no "." entry
        {100, 1, 164, 9, false, 0, 0},               // cluster 1 does not exist
        {10, 100, 74, 108, false, 0, 0},             // cluster 2 would lie before sector 0
        {10000, 100, 10000, 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        auto a = directory(c.FBeginA, 1, c.FSelfA, c.FSelfA);
        auto b = directory(c.FBeginB, 1, c.FSelfB, c.FSelfB);
        uint64_t dataStart = 0;
        uint32_t clusterSize = 0;
        EXPECT_EQ(PotentialLayout::directoryPairGeometry(*a, *b, dataStart, clusterSize), c.FFound)
            << c.FBeginA << " " << c.FBeginB;
        // The results are checked only when a geometry was found, so the zeros in the other rows
        // are fillers and promise nothing about the output arguments after a failure.
        if (c.FFound) {
            EXPECT_EQ(dataStart, c.FDataStart) << c.FBeginA;
            EXPECT_EQ(clusterSize, c.FClusterSize) << c.FBeginA;
        }
    }
}

// Checks the grouping against a plain reference that tries each pair. The reference takes
// quadratic time, which is fine for 400 directories and leaves little room for a mistake of its
// own.
TEST(PotentialLayout, PairGroupingAgreesWithComparingEveryPair)
{
    // Directories of a few file systems, stray ones and duplicates of a position.
    std::mt19937 random(7);
    std::vector<std::unique_ptr<ComponentFATDirectory>> owned;
    struct Geometry
    {
        uint64_t FStart;
        uint32_t FClusterSectors;
    };
    // The first two share a data start and differ in cluster size, and the next two start only 4
    // sectors apart. Grouping by start alone, or by a rounded start, would merge them.
    const Geometry geometries[] = {{5000, 8}, {5000, 16}, {90000, 2}, {90004, 64}, {200000, 128}};
    for (int i = 0; i < 400; ++i) {
        const Geometry& g = geometries[random() % 5];
        // Only 300 clusters for 400 directories, so some positions repeat. Two directories at the
        // same place form no geometry with each other, yet both belong to the group they form with
        // a third.
        const uint32_t cluster = 2 + random() % 300;
        uint64_t at = g.FStart + uint64_t(cluster - 2) * g.FClusterSectors;
        uint32_t self = cluster;
        if (i % 7 == 0)
            at += 1 + random() % 5;  // stray: nowhere its "." entry says
        if (i % 11 == 0)
            self = 0;
        owned.push_back(directory(at, 1, self, cluster));
    }
    // Plain pointers into `owned`, which has to outlive the list and the groups made from it. The
    // order of this list is also the order expected inside each group.
    PotentialLayout::DirectoryList list;
    for (const auto& d : owned)
        list.push_back(d.get());

    // Sets are used because a directory that fits a geometry turns up in many pairs of it.
    std::map<PotentialLayout::GeometryKey, std::set<const ComponentFATDirectory*>> expected;
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j) {
            uint64_t start;
            uint32_t size;
            if (PotentialLayout::directoryPairGeometry(*list[i], *list[j], start, size)) {
                expected[{start, size}].insert(list[i]);
                expected[{start, size}].insert(list[j]);
            }
        }
    const auto groups = PotentialLayout::groupDirectoryPairs(list);
    ASSERT_EQ(groups.size(), expected.size());
    for (const auto& [key, group] : groups) {
        ASSERT_TRUE(expected.count(key)) << key.first << "/" << key.second;
        EXPECT_EQ(std::set<const ComponentFATDirectory*>(group.begin(), group.end()), expected[key]);
        // Comparing sets hides repeats, so the size is compared as well to catch a directory
        // listed twice.
        EXPECT_EQ(group.size(), expected[key].size()) << "each directory once";
        // Orders by position in the input list instead of by pointer value, which would change
        // from run to run.
        EXPECT_TRUE(std::is_sorted(group.begin(), group.end(), [&](auto* a, auto* b) {
            return std::find(list.begin(), list.end(), a) < std::find(list.begin(), list.end(), b);
        }));
    }
    // The five planted geometries have to be found; strays may add more by chance. Without this,
    // two empty results would agree and pass.
    EXPECT_GE(groups.size(), 5u);
}

TEST(PotentialLayout, LayoutFromDirectoriesTakesItsKindFromTheHighestCluster)
{
    struct Case
    {
        uint32_t FHigh;
        EFileSystem FKind;
        uint64_t FMaxEnd;  // for data start 1000 and 4096-byte clusters
    };
    // The latest end takes the highest cluster number as a count and adds the size found with it:
    // for 100 that is 1000 + (409600 + 777) / 512 = 1801. At 4079 the same sum gives 33633, which
    // is cut to 1000 + 4078 * 8 = 33624, since clusters 2 to 4079 are 4078 clusters.
    const Case cases[] = {
        {100, fsFAT12, 1000 + (100 * 4096 + 777) / 512},
        {4079, fsFAT12, 1000 + 4078 * 8},   // lowered to the largest FAT12 data area
        {5000, fsFAT16, 1000 + (5000 * 4096 + 777) / 512},
        {65519, fsFAT16, 1000 + 65518 * 8},
        {100000, fsFAT32, 1000 + (uint64_t(100000) * 4096 + 777) / 512},
    };
    for (const Case& c : cases) {
        auto a = directory(2000, 8, 50, 60);
        // Its highest cluster, 60, is below each FHigh in the list, so the result has to come from
        // the maximum over both directories.
        auto b = directory(3000, 8, 100, c.FHigh, false, 777);
        auto layout = PotentialLayout::fromDirectories(1000, 4096, {a.get(), b.get()});
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->fileSystem(), c.FKind) << c.FHigh;
        // The highest cluster in use must start inside the file system, so its first sector is the
        // lower bound. Cluster 100 starts at 1000 + 98 * 8 = 1784.
        EXPECT_EQ(layout->minEndOfFS(), 1000 + uint64_t(c.FHigh - 2) * 8) << c.FHigh;
        EXPECT_EQ(layout->maxEndOfFS(), c.FMaxEnd) << c.FHigh;
        EXPECT_EQ(layout->directories().size(), 2u);
    }
    // Cluster numbers start at 2. With nothing higher than 1 there is no data area to describe,
    // and the result is null.
    auto low = directory(2000, 8, 0, 1);
    EXPECT_FALSE(PotentialLayout::fromDirectories(1000, 4096, {low.get()}));
}

TEST(PotentialLayout, DirectoryPlacementInFAT16Layouts)
{
    auto boot = exampleFAT16BootSector();  // data start 496, clusters of 4 sectors
    PotentialLayout::Map layouts;
    PotentialLayout::addLayout(layouts, *boot);
    PotentialLayout& layout = only(layouts);
    // One past the last valid cluster number; the 2 is there because the cluster at sector 496 has
    // number 2.
    const uint64_t clusters = (layout.maxEndOfFS() - 496) / 4 + 2;

    struct Case
    {
        const char* FName;
        std::unique_ptr<ComponentFATDirectory> FDir;
        // Strict placement wants proof of position, from a "." entry that matches or from the
        // start of the root region. Loose placement also takes a directory that offers no proof,
        // but still refuses one whose evidence contradicts the layout, so only the case without a
        // self reference differs.
        bool FStrict, FNotStrict;
    };
    // Cluster 100 lies at 496 + 98 * 4 = 888. The root region runs from 464 to 496. Sector 492 is
    // where cluster 1 would be if it existed, so that case matches by arithmetic and has to be
    // refused by number.
    Case cases[] = {
        {"self reference fits", directory(496 + 98 * 4, 4, 100, 120), true, true},
        {"self reference elsewhere", directory(496 + 98 * 4 + 4, 4, 100, 120), false, false},
        {"self reference 1", directory(492, 4, 1, 10), false, false},
        {"highest cluster beyond the layout", directory(496 + 98 * 4, 4, 100, uint32_t(clusters + 1)), false, false},
        {"shorter than a cluster", directory(496 + 98 * 4, 2, 100, 120), false, false},
        {"no self reference", directory(600, 4, 0, 120), false, true},
        {"root directory region", directory(464, 32, 0, 50, true), true, true},
        {"inside the root region, not at its start", directory(470, 4, 0, 50), false, false},
    };
    for (Case& c : cases) {
        // Each attempt gets a new map, so a directory that an earlier attempt attached cannot
        // influence the outcome.
        PotentialLayout::Map strict;
        PotentialLayout::addLayout(strict, *boot);
        EXPECT_EQ(PotentialLayout::attachDirectory(strict, *c.FDir, true), c.FStrict) << c.FName;
        PotentialLayout::Map loose;
        PotentialLayout::addLayout(loose, *boot);
        EXPECT_EQ(PotentialLayout::attachDirectory(loose, *c.FDir, false), c.FNotStrict) << c.FName;
    }
}

TEST(PotentialLayout, RootRegionOfATableLayout)
{
    // Without a boot sector the root may start 2 to 32 sectors before the data area.
    auto table = fat1xTable(ctFAT16Table, 4, 64, 2);  // ends at 132
    auto layout = PotentialLayout::fromTable(*table, 2048, 512);  // data start 164
    ASSERT_TRUE(layout);
    // The 512 root entries take 32 sectors, so data starts at 132 + 32 = 164. This root fills the
    // gap exactly. The next one would end at 170, inside the data area, and the last starts only 1
    // sector before it.
    auto root = directory(132, 32, 0, 50, true);
    auto tooLong = directory(140, 30, 0, 50, true);
    auto tooLate = directory(163, 1, 0, 50, true);
    EXPECT_TRUE(layout->addDirectoryFAT16(*root, true));
    EXPECT_FALSE(layout->addDirectoryFAT16(*tooLong, true));
    EXPECT_FALSE(layout->addDirectoryFAT16(*tooLate, true));
}

TEST(PotentialLayout, FAT32RootWithoutDotEntryOnlyAtTheDataStart)
{
    ComponentFAT32Table table(32, 630, 2);  // data start 1292
    auto layout = PotentialLayout::fromTable(table, 512, 0);
    ASSERT_TRUE(layout);
    auto atStart = directory(1292, 1, 0, 40, true);
    auto elsewhere = directory(1300, 1, 0, 40, true);
    auto plain = directory(1300, 1, 0, 40);
    // A root without a "." entry has one possible place here, the data start, so elsewhere it is
    // refused even when not strict. The plain directory at the same sector makes no such claim and
    // is taken loosely.
    EXPECT_FALSE(layout->addDirectoryFAT32(*elsewhere, true));
    EXPECT_FALSE(layout->addDirectoryFAT32(*elsewhere, false));
    EXPECT_FALSE(layout->addDirectoryFAT32(*plain, true));
    EXPECT_TRUE(layout->addDirectoryFAT32(*plain, false));
    // A loosely placed directory is no proof of the layout. This has to be checked before the
    // strict placements below, after which the layout counts as proven.
    EXPECT_FALSE(layout->proven());
    EXPECT_TRUE(layout->addDirectoryFAT32(*atStart, true));
    // Clusters are one sector here, so cluster 10 lies 8 sectors after the data start.
    auto sub = directory(1292 + 8, 1, 10, 40);
    EXPECT_TRUE(layout->addDirectoryFAT32(*sub, true));
    EXPECT_TRUE(layout->proven());
}

TEST(PotentialLayout, AttachDirectoryVisitsTheNearestLayoutFirst)
{
    // Two FAT32 candidates from different tables; strictly a directory goes to the nearer one
    // that fits, not strictly to both.
    ComponentFAT32Table near(1000, 512, 2), far(32, 480, 2);  // data starts 2024 and 992
    PotentialLayout::Map layouts;
    PotentialLayout::createLayoutFromDirs(layouts, 0, 0, {});  // nothing: no directories
    EXPECT_TRUE(layouts.empty());
    layouts.emplace(992, PotentialLayout::fromTable(far, 512, 0));
    layouts.emplace(2024, PotentialLayout::fromTable(near, 512, 0));
    // Without a "." entry nothing ties it to either layout, so the strict attempt finds no taker
    // and the loose one adds it to both.
    auto plain = directory(3000, 1, 0, 40);
    EXPECT_FALSE(PotentialLayout::attachDirectory(layouts, *plain, true));
    EXPECT_TRUE(PotentialLayout::attachDirectory(layouts, *plain, false));
    for (const auto& [start, layout] : layouts)
        EXPECT_EQ(layout->directories().size(), 1u) << start;
    // In the far layout sector 3000 would be cluster 3000 - 992 + 2 = 2010, so the "." entry rules
    // that layout out. The near layout then has two directories, counting the one attached
    // loosely.
    auto sub = directory(3000, 1, 978, 990);  // 2024 + 976: cluster 978 of the near layout
    EXPECT_TRUE(PotentialLayout::attachDirectory(layouts, *sub, true));
    EXPECT_EQ(layouts.rbegin()->second->directories().size(), 2u);
    EXPECT_EQ(layouts.begin()->second->directories().size(), 1u);
}

TEST(PotentialLayout, IndexedAttachOffersDirectoriesAsAWalkOverEveryLayoutWould)
{
    // Many candidate layouts (tables without boot sectors at random places) and directories
    // that fit some of them, fit none, carry no "." entry or are roots: attached through the
    // index and by a walk over every layout, nearest first, they end in the same layouts.
    auto walk = [](PotentialLayout::Map& layouts, const ComponentFATDirectory& d, bool strict) {
        uint32_t accepted = 0;
        // A FAT12 or FAT16 root may lie up to 32 sectors before its data area, so layouts starting
        // up to that far behind the directory are still offered it. Starting at the directory's
        // own sector would miss those roots.
        const auto from = layouts.upper_bound(d.sectorRange().begin() + 32);
        // A reverse iterator refers to the element before its base, so the walk begins with the
        // last layout at or below the limit and goes down from there.
        for (auto it = PotentialLayout::Map::reverse_iterator(from); it != layouts.rend(); ++it) {
            PotentialLayout& layout = *it->second;
            bool took = false;
            switch (layout.fileSystem()) {
            case fsFAT32: took = layout.addDirectoryFAT32(d, strict); break;
            case fsFAT12: took = layout.addDirectoryFAT12(d, strict); break;
            case fsFAT16: took = layout.addDirectoryFAT16(d, strict); break;
            default: break;
            }
            if (took && (strict || ++accepted == PotentialLayout::MaxLoosePlacements))
                return true;
        }
        return accepted != 0;
    };

    std::mt19937_64 rng(11);
    std::vector<std::unique_ptr<Component>> tables;
    for (int i = 0; i < 30; ++i) {
        const uint64_t at = 4 * (rng() % 50000);
        switch (rng() % 3) {
        case 0: tables.push_back(fat1xTable(ctFAT12Table, at, 1 + uint32_t(rng() % 8), 2)); break;
        case 1: tables.push_back(fat1xTable(ctFAT16Table, at, 1 + uint32_t(rng() % 64), 2)); break;
        default: tables.push_back(std::make_unique<ComponentFAT32Table>(at, 1 + uint32_t(rng() % 600), 2)); break;
        }
    }
    // Two maps from the same tables in the same order, one per method, because attaching changes
    // the layouts.
    PotentialLayout::Map indexed, walked;
    for (const auto& table : tables) {
        PotentialLayout::addOrUpdateLayout(indexed, *table);
        PotentialLayout::addOrUpdateLayout(walked, *table);
    }
    ASSERT_EQ(indexed.size(), walked.size());
    std::vector<const PotentialLayout*> candidates;
    for (const auto& [start, layout] : indexed)
        candidates.push_back(layout.get());

    std::vector<std::unique_ptr<ComponentFATDirectory>> dirs;
    for (int i = 0; i < 3000; ++i) {
        // Positions are derived from a real candidate, as directories at purely random places
        // would seldom fit any layout.
        const PotentialLayout& near = *candidates[rng() % candidates.size()];
        const uint32_t perCluster = near.clusterSize() / 512;
        const uint32_t cluster = 2 + uint32_t(rng() % 200);
        const uint64_t fits = near.dataStartSector() + uint64_t(cluster - 2) * perCluster;
        // In order: a directory where its "." entry says, one shifted by 1 to 7 sectors, one
        // without a "." entry, a root 2 to 32 sectors before the data area, and one at an
        // unrelated place whose cluster numbers are random.
        switch (rng() % 5) {
        case 0: dirs.push_back(directory(fits, perCluster, cluster, cluster + 3)); break;
        case 1: dirs.push_back(directory(fits + 1 + rng() % 7, perCluster, cluster, cluster + 3)); break;
        case 2: dirs.push_back(directory(fits, perCluster, 0, cluster)); break;
        case 3: dirs.push_back(directory(near.dataStartSector() - 2 - rng() % 31, 1 + uint32_t(rng() % 4), 0, 40, true)); break;
        default: dirs.push_back(directory(4 * (rng() % 60000), 8, uint32_t(rng() % 5000), 5000)); break;
        }
    }

    for (const bool strict : {true, false}) {
        // The index is built anew for each pass over layouts that already hold directories from
        // the pass before. It refers to the layouts of `indexed`, so that map must not change
        // while the index is in use.
        const PotentialLayout::DirectoryTargets targets(indexed);
        for (const auto& d : dirs)
            ASSERT_EQ(PotentialLayout::attachDirectory(targets, *d, strict), walk(walked, *d, strict))
                << "directory at " << d->sectorRange().begin() << (strict ? ", strict" : "");
    }
    size_t attached = 0;
    // The maps were filled in the same order, so entries with equal starts line up too and can be
    // compared side by side. The directory lists must match in order as well as in content.
    for (auto a = indexed.begin(), b = walked.begin(); a != indexed.end(); ++a, ++b) {
        EXPECT_EQ(a->second->directories(), b->second->directories()) << a->first;
        attached += a->second->directories().size();
    }
    EXPECT_GT(attached, 1000u) << "the directories should mostly find layouts";
}

TEST(PotentialLayout, Scores)
{
    auto boot = exampleFAT16BootSector();
    auto table = fat1xTable(ctFAT16Table, 64, 200, 2);
    std::vector<std::unique_ptr<ComponentFATDirectory>> dirs;
    // Directory i sits at cluster 2 + i of a volume with data start 496 and 4-sector clusters, the
    // geometry that each of the three ways of making a layout below arrives at.
    for (uint32_t i = 0; i < 8; ++i)
        dirs.push_back(directory(496 + i * 4, 4, 2 + i, 20));

    struct Case
    {
        bool FBoot, FTable;
        uint32_t FDirs;
        float FScore;
    };
    // The values agree with a simple product: 0.5 plus 0.5 * directories / 8, halved without a
    // boot sector and multiplied by 0.8 without a table. Four directories give 0.5 + 0.25 = 0.75;
    // eight with neither boot sector nor table give 1 * 0.5 * 0.8 = 0.4.
    const Case cases[] = {
        {true, true, 8, 1.0f},  {true, false, 8, 0.8f},  {false, true, 8, 0.5f},
        {false, false, 8, 0.4f}, {true, true, 0, 0.5f},  {true, true, 4, 0.75f},
        {false, true, 0, 0.25f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PotentialLayout> layout;
        if (c.FBoot) {
            layout = PotentialLayout::fromBootSector(*boot);
            if (c.FTable) {
                ASSERT_TRUE(layout->addComponent(*table));
            }
        } else if (c.FTable) {
            layout = PotentialLayout::fromTable(*table, 2048, 512);
        } else {
            PotentialLayout::DirectoryList list;
            for (const auto& d : dirs)
                list.push_back(d.get());
            layout = PotentialLayout::fromDirectories(496, 2048, list);
        }
        // A layout made from directories already holds them, so adding them again is skipped.
        for (uint32_t i = 0; i < c.FDirs && (c.FBoot || c.FTable); ++i)
            ASSERT_TRUE(layout->addDirectoryFAT16(*dirs[i], true)) << i;
        // The score is brought up to date on request, so this call has to come after the last
        // piece of evidence and before reading it.
        layout->updateScore();
        EXPECT_FLOAT_EQ(layout->score(), c.FScore) << c.FBoot << c.FTable << c.FDirs;
    }
}

TEST(PotentialLayout, RecordsFromLayouts)
{
    // FAT16 from its table: the volume starts at the table, the root fills the gap.
    auto table = fat1xTable(ctFAT16Table, 4, 64, 2);
    auto fat16 = PotentialLayout::fromTable(*table, 2048, 512);
    // Cluster 4 of a data area at 164 with 4-sector clusters: 164 + 2 * 4 = 172.
    auto sub = directory(164 + 8, 4, 4, 9);
    ASSERT_TRUE(fat16->addDirectoryFAT16(*sub, true));
    FileSystemInfo info;
    ASSERT_TRUE(fat16->createFileSystemInfo(info, 1000000));
    EXPECT_EQ(info.FileSystem, fsFAT16);
    EXPECT_EQ(info.FirstSector, 4u);
    // Counted from the first sector of the volume: 164 - 4. The FAT and root offsets below start
    // there too, but are in bytes.
    EXPECT_EQ(info.RelativeDataSector, 160u);
    EXPECT_EQ(info.EndSector, 164u + 2048u * 64 * 256 / 512);
    EXPECT_EQ(info.BlockCount, 64u * 256);
    EXPECT_EQ(info.NumberOfFATs, 2u);
    EXPECT_EQ(info.LengthOfFAT, 64u * 512);
    EXPECT_EQ(info.OffsetOfFirstFAT, 0u);
    EXPECT_EQ(info.OffsetOfRootDirectory, 128u * 512);
    EXPECT_EQ(info.LengthOfRootDirectory, 32u * 512);
    // Directory extents are relative to the volume and exclude their end: device sectors 172 to
    // 176 become 168 to 172.
    EXPECT_EQ(info.SR, [] { Utils::ExtentSet s; s.add(168, 172); return s; }());
    EXPECT_LT(info.Score, 1.0f);

    // Clamped to the device, with fewer clusters; nothing left: no record.
    FileSystemInfo clamped;
    ASSERT_TRUE(fat16->createFileSystemInfo(clamped, 10000));
    EXPECT_EQ(clamped.EndSector, 10000u);
    // 9836 sectors are left after the data start, which makes 2459 clusters of 4 sectors.
    EXPECT_EQ(clamped.BlockCount, (10000u - 164) / 4);
    FileSystemInfo none;
    // The device ends where the data area would begin, so not even one cluster fits.
    EXPECT_FALSE(fat16->createFileSystemInfo(none, 164));

    // FAT32 without a root directory among its evidence: root cluster 2.
    ComponentFAT32Table fat32Table(32, 630, 2);
    auto fat32 = PotentialLayout::fromTable(fat32Table, 512, 0);
    // One-sector clusters put cluster 5 three sectors after the data start.
    auto fat32Sub = directory(1292 + 3, 1, 5, 9);
    ASSERT_TRUE(fat32->addDirectoryFAT32(*fat32Sub, true));
    FileSystemInfo fat32Info;
    ASSERT_TRUE(fat32->createFileSystemInfo(fat32Info, 1000000));
    EXPECT_EQ(fat32Info.RootDirectoryCluster, 2u);
    EXPECT_EQ(fat32Info.LengthOfFAT, 630u * 512);
    EXPECT_EQ(fat32Info.RelativeDataSector, 1260u);

    // exFAT layouts never become records on their own.
    ComponentExFATTable exfatTable(2048, 128, 1);
    auto exfat = PotentialLayout::fromTable(exfatTable, 4096, 0);
    FileSystemInfo exfatInfo;
    EXPECT_FALSE(exfat->createFileSystemInfo(exfatInfo, 1000000));
}

TEST(PotentialLayout, RecordOfABootSectorLayoutInLargeSectors)
{
    auto boot = exampleFAT16BootSector(4096);
    auto layout = PotentialLayout::fromBootSector(*boot);
    FileSystemInfo info;
    // The largest possible limit keeps the device size from cutting the record, so the values come
    // from the boot sector alone.
    ASSERT_TRUE(layout->createFileSystemInfo(info, UINT64_MAX));
    EXPECT_EQ(info.FirstSector, 63u);
    // 1 reserved sector, 400 for the FATs and 4 for the root make 405 volume sectors, given in
    // device sectors of 512 bytes. The lengths and offsets below are in bytes and use 4096
    // directly.
    EXPECT_EQ(info.RelativeDataSector, 405u * 8);  // 512 root entries: 4 sectors of 4096
    EXPECT_EQ(info.LengthOfFAT, 200u * 4096);
    EXPECT_EQ(info.OffsetOfFirstFAT, 4096u);
    EXPECT_EQ(info.OffsetOfRootDirectory, 401u * 4096);
    EXPECT_EQ(info.LengthOfRootDirectory, 4u * 4096);
    EXPECT_EQ(info.BlockSize, 4u * 4096);
}

// Only the first sector of a directory is compared with the bounds, and both bounds count as
// inside: 1000 and 2000 are taken, 999 and 2001 are not.
TEST(PotentialLayout, DirectoriesJoinARecordWithinItsBounds)
{
    FileSystemInfo info;
    info.FirstSector = 1000;
    info.EndSector = 2000;
    auto before = directory(999, 4, 5, 9);
    auto first = directory(1000, 4, 5, 9);
    auto atEnd = directory(2000, 4, 5, 9);
    auto after = directory(2001, 4, 5, 9);
    // All four name cluster 5 although they lie at different places; directories handed over this
    // way are not checked against the geometry.
    auto layout = PotentialLayout::fromDirectories(
        1000, 2048, {before.get(), first.get(), atEnd.get(), after.get()});
    layout->addDirectoriesToRecord(info);
    Utils::ExtentSet expected;
    expected.add(0, 4);
    // The directory at the end sector keeps its full length, so its extent reaches past the 1000
    // sectors of the record.
    expected.add(1000, 1004);
    EXPECT_EQ(info.SR, expected);
}
