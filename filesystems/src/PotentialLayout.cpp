/*
 * Works out where a FAT or exFAT volume may lie from separate finds: boot sectors, FAT tables and
 * directories. A candidate is a data start, a cluster size and a range of possible ends, kept in a
 * map ordered by data start with several candidates to a key. Candidates are made from a boot
 * sector, from a table tried with many cluster sizes, or from directories whose positions and
 * cluster numbers agree. Tables and directories are then offered to the candidates, and
 * createFileSystemInfo() turns a candidate into a scored record. Candidates point at components
 * without owning them, so the components must outlive them.
 */
#include "FileSystems/PotentialLayout.h"

#include "BootSectorGeometry.h"
#include "FileSystems/ComponentFAT1XTable.h"
#include "FileSystems/ComponentFAT32XTable.h"
#include "FileSystems/ComponentFATDirectory.h"
#include "FileSystems/FileSystemInfo.h"
#include "Log/Log.h"
#include "SectorMath.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace FileSystems
{

using namespace SectorMath;

namespace
{

/// Root-directory sizes of FAT12 and FAT16 candidates, in sectors (32 to 512 entries).
constexpr std::array<uint32_t, 5> RootEntryCounts = {32, 64, 128, 256, 512};
/// The largest FAT12/16 root directory: 65535 entries of 32 bytes, in 512-byte sectors.
constexpr uint64_t MaxRootDirectorySectors = 65535 * 32 / 512 + 1;
/// The largest FAT16 FAT copy: 65536 entries of 2 bytes, in 512-byte sectors.
constexpr uint64_t MaxFAT1XCopySectors = 65536 * 2 / 512;
/// How far a FAT12/16 data area may lie after the start of one of its FAT copies: two of the
/// largest copies and the largest root directory.
constexpr uint64_t MaxFAT1XAreaSectors = 2 * MaxFAT1XCopySectors + MaxRootDirectorySectors;

// A result of fsUnknown means the component is no FAT table; the callers use it as their type
// filter.
EFileSystem tableFileSystem(EComponentType type)
{
    switch (type) {
    case ctFAT12Table: return fsFAT12;
    case ctFAT16Table: return fsFAT16;
    case ctFAT32Table: return fsFAT32;
    case ctExFATTable: return fsExFAT;
    default: return fsUnknown;
    }
}

/// The largest cluster each kind allows, in bytes.
uint32_t maxClusterSize(EFileSystem fileSystem)
{
    // The 0 for other kinds makes the size check in addComponent() fail for whatever cluster size
    // it meets.
    switch (fileSystem) {
    case fsFAT12: return 4096;
    case fsFAT16:
    case fsFAT32: return 65536;
    case fsExFAT: return 33554432;
    default: return 0;
    }
}

/// The copies and sectors of one copy of a FAT12/16 table, or of a FAT32/exFAT table.
bool tableShape(const Component& table, uint64_t& copies, uint64_t& sectorsPerCopy)
{
    // The two table classes name their counts differently, so the cast decides which pair is read.
    // The outputs mean something only when the result is true.
    if (const auto* t = dynamic_cast<const ComponentFAT1XTable*>(&table)) {
        copies = t->copyCount();
        sectorsPerCopy = t->sectorsPerCopy();
    } else if (const auto* t32 = dynamic_cast<const ComponentFAT32XTable*>(&table)) {
        copies = t32->fatCount();
        sectorsPerCopy = t32->sectorsPerFAT();
    } else {
        return false;
    }
    return copies != 0 && sectorsPerCopy != 0 && !table.sectorRange().isEmpty();
}

// The sizes in RootEntryCounts turned into sectors: 32 entries x 32 bytes / 512 = 2, up to 512
// entries = 32. The two lists must stay in step, or a layout made by fromTable() and a table that
// fits it would no longer agree.
bool isRootGap(uint64_t gap)
{
    return gap == 2 || gap == 4 || gap == 8 || gap == 16 || gap == 32;
}

}  // namespace

// The geometry states the cluster count, so both ends are the same sector. With a data start of
// 100 and 1000 clusters of 2048 bytes, that is 100 + 2048000 / 512 = 4100.
std::unique_ptr<PotentialLayout> PotentialLayout::fromBootSector(const Component& bootSector)
{
    Detail::BootSectorGeometry g;
    if (!Detail::readBootSectorGeometry(bootSector, g))
        return nullptr;
    std::unique_ptr<PotentialLayout> layout(new PotentialLayout);
    layout->FFileSystem = g.FFileSystem;
    layout->FDataStartSector = add(g.FSector, g.relativeDataSector());
    layout->FClusterSize = g.FClusterSize;
    layout->FBootSectorComponent = &bootSector;
    layout->FMinEndOfFS = layout->FMaxEndOfFS =
        add(layout->FDataStartSector, mul(g.FClusterSize, g.FClusterCount) / 512);
    return layout;
}

// The table only bounds the number of clusters: its last sector may be barely used, so the minimum
// end counts one sector of entries less than the maximum. Cluster size and root size are the
// caller's guesses; FAT32 and exFAT ignore rootEntries, as their data area follows the table
// directly.
std::unique_ptr<PotentialLayout> PotentialLayout::fromTable(const Component& table,
                                                            uint32_t clusterSize,
                                                            uint32_t rootEntries)
{
    const EFileSystem kind = tableFileSystem(table.componentType());
    uint64_t copies = 0, sectors = 0;
    // A table without a whole sector would make the minimum entry count go below zero.
    if (kind == fsUnknown || !tableShape(table, copies, sectors))
        return nullptr;
    std::unique_ptr<PotentialLayout> layout(new PotentialLayout);
    layout->FFileSystem = kind;
    layout->FFATTableComponent = &table;
    layout->FClusterSize = clusterSize;
    const uint64_t tableEnd = table.sectorRange().end();
    uint64_t entries, minEntries;
    if (kind == fsFAT12 || kind == fsFAT16) {
        layout->FDataStartSector = add(tableEnd, uint64_t(rootEntries) * 32 / 512);
        if (kind == fsFAT12) {
            // FAT12 entries take 12 bits: 9 sectors hold 9 x 4096 / 12 = 3072 entries, and the
            // minimum, from 8 sectors, is 2730.
            entries = mul(sectors, 512 * 8) / 12;
            minEntries = (sectors - 1) * 512 * 8 / 12;
        } else {
            entries = mul(sectors, 256);
            minEntries = (sectors - 1) * 256;
        }
    } else {
        layout->FDataStartSector = tableEnd;
        entries = mul(sectors, 128);
        minEntries = entries - 128;
    }
    layout->FMaxEndOfFS = add(layout->FDataStartSector, mul(clusterSize, entries) / 512);
    layout->FMinEndOfFS = add(layout->FDataStartSector, mul(clusterSize, minEntries) / 512);
    return layout;
}

// Bounds the end by the highest cluster that the directories mention. The minimum stops where that
// cluster begins; the maximum adds the size of the file starting there. With data start 1000,
// 4096-byte clusters, highest cluster 100 and a file of 10000 bytes, the ends are 1000 + 98 x 8 =
// 1784 and 1000 + 419600 / 512 = 1819.
std::unique_ptr<PotentialLayout> PotentialLayout::fromDirectories(uint64_t dataStart,
                                                                  uint32_t clusterSize,
                                                                  const DirectoryList& directories)
{
    uint32_t high = 0, highSize = 0;
    for (const ComponentFATDirectory* directory : directories)
        if (directory->highClusterIndex() > high) {
            high = directory->highClusterIndex();
            highSize = directory->highClusterFileSize();
        }
    // Cluster numbers start at 2, so a lower value names no cluster, and high - 2 below would
    // wrap.
    if (high < 2 || clusterSize == 0)
        return nullptr;
    std::unique_ptr<PotentialLayout> layout(new PotentialLayout);
    layout->FDataStartSector = dataStart;
    layout->FClusterSize = clusterSize;
    layout->FDirectories = directories;
    layout->FMinEndOfFS = add(dataStart, mul(high - 2, clusterSize) / 512);
    layout->FMaxEndOfFS = add(dataStart, add(mul(high, clusterSize), highSize) / 512);
    // The largest data area a FAT16 or FAT12 volume can have bounds the end.
    if (high >= 0xFFF0) {
        layout->FFileSystem = fsFAT32;
    } else if (high >= 0xFF0) {
        layout->FFileSystem = fsFAT16;
        // 65518 is 0xFFF0 less the two numbers that precede the first cluster; 4078 in the FAT12
        // branch is 0xFF0 less the same two.
        layout->FMaxEndOfFS = min(layout->FMaxEndOfFS, add(dataStart, mul(65518, clusterSize) / 512));
    } else {
        layout->FFileSystem = fsFAT12;
        layout->FMaxEndOfFS = min(layout->FMaxEndOfFS, add(dataStart, mul(4078, clusterSize) / 512));
    }
    return layout;
}

void PotentialLayout::addLayout(Map& layouts, const Component& bootSector)
{
    auto layout = fromBootSector(bootSector);
    if (!layout)
        return;
    // The key is passed as a reference into the layout. Moving the pointer leaves the layout
    // itself in place, so the reference stays valid whichever argument is handled first.
    const auto it = layouts.emplace(layout->FDataStartSector, std::move(layout));
    KX_LOG_GLOBAL(Log::llDebug) << "Added " << Log::kv("L", *it->second);
}

// Tries to give the table to a layout that exists already, and only when none takes it, and no
// boot sector's FAT area holds it, adds new candidates for the cluster and root sizes that its
// kind allows. Boot sector layouts should therefore be in the map first, or the table spawns
// guesses in their place.
void PotentialLayout::addOrUpdateLayout(Map& layouts, const Component& table)
{
    const EFileSystem kind = tableFileSystem(table.componentType());
    if (kind == fsUnknown || table.sectorRange().isEmpty())
        return;
    const uint64_t tableEnd = table.sectorRange().end();
    const bool fat1x = kind == fsFAT12 || kind == fsFAT16;

    // The data starts that this table would imply. A FAT16 table ending at sector 100 gives 102,
    // 104, 108, 116 and 132; a FAT32 table gives just 100.
    std::vector<uint64_t> starts;
    if (fat1x)
        for (uint32_t entries : RootEntryCounts)
            starts.push_back(add(tableEnd, entries * 32 / 512));
    else
        starts.push_back(tableEnd);
    for (uint64_t start : starts) {
        const auto [first, last] = layouts.equal_range(start);
        for (auto it = first; it != last; ++it)
            if (it->second->addComponent(table))
                return;
    }
    // A root directory of more than 512 entries (common with 4096-byte sectors) puts the data
    // area further from the table than the candidates above reach; a boot sector that names
    // this table's position and size still claims it. A table that begins in the FAT area of
    // a boot sector of its kind without matching it (a copy that differs from the first, or a
    // last copy measured a sector too long because the root directory after it reads as
    // table entries) is still that file system's FAT: candidates made from it would describe
    // a second file system over the same clusters, with a data area that contradicts the boot
    // sector's.
    if (fat1x) {
        // The search starts from the table's first sector and not its end, because a table
        // measured too long can end past the data start of its own file system. For a table from
        // 1000 to 1256 the bound is max(1256 + 4096, 1000 + 4608) = 5608.
        const uint64_t tableBegin = table.sectorRange().begin();
        const auto last = layouts.upper_bound(
            max(add(tableEnd, MaxRootDirectorySectors), add(tableBegin, MaxFAT1XAreaSectors)));
        bool inBootSectorFATArea = false;
        for (auto it = layouts.upper_bound(tableBegin); it != last; ++it) {
            PotentialLayout& layout = *it->second;
            if (!layout.FBootSectorComponent)
                continue;
            if (layout.addComponent(table))
                return;
            // Only remembered here, not acted on: a later boot sector in the range may still match
            // the table exactly and take it.
            inBootSectorFATArea = inBootSectorFATArea || layout.bootSectorFATAreaHolds(table);
        }
        if (inBootSectorFATArea) {
            KX_LOG_GLOBAL(Log::llDebug) << "In a boot sector's FAT area " << Log::kv("Comp", table);
            return;
        }
    }

    const uint32_t largest = maxClusterSize(kind);
    // FAT12 stops at 4096 bytes, which gives 4 cluster sizes x 5 root sizes = 20 layouts; FAT16
    // gives 8 x 5 = 40, FAT32 8 and exFAT 17.
    for (uint64_t clusterSize = 512; clusterSize <= largest; clusterSize *= 2) {
        const size_t rootSizes = fat1x ? RootEntryCounts.size() : 1;
        for (size_t i = 0; i < rootSizes; ++i) {
            auto layout = fromTable(table, uint32_t(clusterSize), fat1x ? RootEntryCounts[i] : 0);
            // The refusal depends on the table alone, not on the sizes tried, so the first one
            // settles it for the rest.
            if (!layout)
                return;
            const auto it = layouts.emplace(layout->FDataStartSector, std::move(layout));
            KX_LOG_GLOBAL(Log::llDebug) << "Added " << Log::kv("L", *it->second);
        }
    }
}

// Takes the table if its position, kind and size agree with this layout, and changes nothing
// otherwise. Taking it leaves data start, cluster size and both ends as they were.
bool PotentialLayout::addComponent(const Component& table)
{
    const EFileSystem kind = tableFileSystem(table.componentType());
    if (kind == fsUnknown || table.sectorRange().isEmpty())
        return false;
    const Utils::Extent& range = table.sectorRange();
    if (kind == fsFAT12 || kind == fsFAT16) {
        // A FAT12/16 root directory lies between table and data area, so the table must end before
        // the data start; other kinds have no such gap. This also keeps the gap subtraction
        // further down from wrapping.
        if (range.end() >= FDataStartSector)
            return false;
    } else if (range.end() != FDataStartSector) {
        return false;
    }
    if (FFileSystem != fsUnknown && FFileSystem != kind)
        return false;
    if (FClusterSize < 512 || FClusterSize > maxClusterSize(kind))
        return false;
    // A boot sector states where its FATs lie, so position and size must match exactly. Without
    // one, a FAT12/16 table is judged by whether the gap to the data area is a usual root
    // directory size.
    if (FBootSectorComponent) {
        Detail::BootSectorGeometry g;
        if (!Detail::readBootSectorGeometry(*FBootSectorComponent, g) || g.FFileSystem != kind)
            return false;
        if (add(g.FSector, g.relativeFirstFATSector()) != range.begin() ||
            g.fatSectors() != range.size())
            return false;
    } else if ((kind == fsFAT12 || kind == fsFAT16) &&
               !isRootGap(FDataStartSector - range.end())) {
        return false;
    }
    // Tested last, so the error is logged only for a table that fits in every other respect.
    if (FFATTableComponent) {
        KX_LOG_THIS(Log::llError) << "Matching FAT table but already have a table";
        return false;
    }
    FFATTableComponent = &table;
    FFileSystem = kind;
    KX_LOG_THIS(Log::llDebug) << Log::kv("FFATTableComponent", table);
    return true;
}

// Tests only where the table begins; its end may overrun the area. With FATs from sector 1 and 18
// FAT sectors, a table beginning at 10 is held and one at 19 is not.
bool PotentialLayout::bootSectorFATAreaHolds(const Component& table) const
{
    Detail::BootSectorGeometry g;
    if (!FBootSectorComponent || !Detail::readBootSectorGeometry(*FBootSectorComponent, g) ||
        g.FFileSystem != tableFileSystem(table.componentType()))
        return false;
    // The comparison with first has to precede the subtraction, which would wrap for a table lying
    // before the FATs.
    const uint64_t first = add(g.FSector, g.relativeFirstFATSector());
    const uint64_t begin = table.sectorRange().begin();
    return begin >= first && begin - first < g.fatSectors();
}

// Builds an index over the layouts so that many directories can be placed without walking the
// whole map for each. It holds plain pointers and a copy of each data start and end: layouts added
// afterwards are not found, and removing one leaves a dangling pointer.
PotentialLayout::DirectoryTargets::DirectoryTargets(const Map& layouts)
{
    uint64_t reached = 0;
    for (const auto& [key, layout] : layouts) {
        // exFAT and layouts without a kind take no directories.
        const EFileSystem kind = layout->FFileSystem;
        if (kind != fsFAT12 && kind != fsFAT16 && kind != fsFAT32)
            continue;
        // The highest end among this layout and those before it in key order. With ends of 500,
        // 900 and 700 the values are 500, 900 and 900, so a walk downwards can stop at the first
        // value below the directory.
        reached = std::max(reached, layout->FMaxEndOfFS);
        FByGeometry[{key, layout->FClusterSize}].push_back(FTargets.size());
        FTargets.push_back({key, layout.get(), reached});
        if (std::find(FClusterSizes.begin(), FClusterSizes.end(), layout->FClusterSize) == FClusterSizes.end())
            FClusterSizes.push_back(layout->FClusterSize);
    }
}

// Offers the directory to the layouts, highest data start first, and returns true if at least one
// took it. Strict placement stops at the first taker; loose placement goes on, so one directory
// may end up in up to MaxLoosePlacements layouts.
bool PotentialLayout::attachDirectory(const DirectoryTargets& targets,
                                      const ComponentFATDirectory& directory, bool strict)
{
    const auto& list = targets.FTargets;
    const uint64_t begin = directory.sectorRange().begin();
    // A FAT12/16 root directory lies up to 32 sectors before the data area.
    const uint64_t reach = add(begin, 32);
    // The number of targets whose data start is at most begin + 32; targets from this index on
    // start too late to hold the directory.
    const std::size_t end = std::size_t(
        std::upper_bound(list.begin(), list.end(), reach,
                         [](uint64_t key, const DirectoryTargets::Target& t) { return key < t.FKey; }) -
        list.begin());

    uint32_t accepted = 0;
    // True when the walk may stop.
    auto offer = [&](PotentialLayout& layout) {
        bool took = false;
        switch (layout.FFileSystem) {
        case fsFAT32: took = layout.addDirectoryFAT32(directory, strict); break;
        case fsFAT12: took = layout.addDirectoryFAT12(directory, strict); break;
        case fsFAT16: took = layout.addDirectoryFAT16(directory, strict); break;
        default: break;
        }
        // The count grows only in loose mode, since strict leaves the expression early. A refusal
        // never stops the walk.
        return took && (strict || ++accepted == MaxLoosePlacements);
    };

    // Without a usable "." cluster the position cannot be turned into a data start, so the layouts
    // have to be tried one after another.
    const uint32_t self = directory.selfReferenceClusterIndex();
    if (self < 2) {
        for (std::size_t i = end; i-- > 0;) {
            // Every layout from here down ends before the directory: none can take it.
            if (list[i].FReachedEnd < begin)
                break;
            if (offer(*list[i].FLayout))
                return true;
        }
        return accepted != 0;
    }

    // The layouts that can take a directory with a "." cluster: those whose data area begins
    // within its reach (as a root directory), and for each cluster size the one data start
    // at which the cluster lies at the directory. Every other layout would turn it down.
    std::vector<std::size_t> candidates;
    const std::size_t rootRegion = std::size_t(
        std::upper_bound(list.begin(), list.begin() + std::ptrdiff_t(end), begin,
                         [](uint64_t key, const DirectoryTargets::Target& t) { return key < t.FKey; }) -
        list.begin());
    // These data starts lie after the directory's first sector, those looked up below at or before
    // it, so no layout is listed twice.
    for (std::size_t i = rootRegion; i < end; ++i)
        candidates.push_back(i);
    for (const uint32_t clusterSize : targets.FClusterSizes) {
        // A directory at sector 1096 whose "." is cluster 5 lies 3 clusters into the data area:
        // with 4096-byte clusters that is 24 sectors, so only the data start 1072 fits.
        const uint64_t offset = mul(self - 2, clusterSize) / 512;
        if (offset > begin)
            continue;
        const auto found = targets.FByGeometry.find({begin - offset, clusterSize});
        if (found != targets.FByGeometry.end())
            candidates.insert(candidates.end(), found->second.begin(), found->second.end());
    }
    // In the order of the walk over all layouts: highest data start first, among equal ones
    // the last inserted first.
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    for (const std::size_t i : candidates)
        if (offer(*list[i].FLayout))
            return true;
    return accepted != 0;
}

// Builds the index anew for this one directory; when placing many, build DirectoryTargets once and
// use the other overload.
bool PotentialLayout::attachDirectory(Map& layouts, const ComponentFATDirectory& directory,
                                      bool strict)
{
    return attachDirectory(DirectoryTargets(layouts), directory, strict);
}

// An upper bound for cluster numbers: the whole clusters up to the maximum end, plus 2 because
// numbering starts there. From sector 100 to 1124 with 2048-byte clusters it is 1024 / 4 + 2 =
// 258. A cluster size below 512 gives 0, which rejects a directory that mentions any cluster.
uint64_t PotentialLayout::highestCluster() const
{
    const uint64_t perCluster = FClusterSize / 512;
    if (perCluster == 0 || FMaxEndOfFS < FDataStartSector)
        return 0;
    return add((FMaxEndOfFS - FDataStartSector) / perCluster, 2);
}

// Tells whether the directory's own "." cluster, placed by this layout's data start and cluster
// size, lands exactly on the sector where the directory was found.
bool PotentialLayout::selfReferenceFits(const ComponentFATDirectory& directory) const
{
    const uint32_t self = directory.selfReferenceClusterIndex();
    if (self < 2)
        return false;
    return add(FDataStartSector, mul(self - 2, FClusterSize) / 512) == directory.sectorRange().begin();
}

// FProven is never reset here: one proven directory marks the layout, whatever is attached later.
// The same directory is not looked for, so attaching it twice lists it twice.
void PotentialLayout::attach(const ComponentFATDirectory& directory, bool proven)
{
    FDirectories.push_back(&directory);
    FProven = FProven || proven;
    KX_LOG_THIS(Log::llDebug) << "Added " << Log::kv("Comp", directory);
}

bool PotentialLayout::addDirectoryFAT12(const ComponentFATDirectory& directory, bool strict)
{
    return addDirectoryFAT1X(directory, strict);
}

bool PotentialLayout::addDirectoryFAT16(const ComponentFATDirectory& directory, bool strict)
{
    return addDirectoryFAT1X(directory, strict);
}

// The bounds come first for both cases; then a directory in the data area is judged by its "."
// cluster, and one before it can only be the root directory, whose place is fixed by the boot
// sector or guessed from the data start. A root directory is taken but proves nothing.
bool PotentialLayout::addDirectoryFAT1X(const ComponentFATDirectory& d, bool strict)
{
    const uint64_t begin = d.sectorRange().begin();
    const uint64_t perCluster = FClusterSize / 512;
    if (add(begin, d.validSectorCount()) > FMaxEndOfFS)
        return false;
    if (d.sectorRange().size() < perCluster)
        return false;
    if (d.highClusterIndex() > highestCluster())
        return false;
    bool proven = false;
    if (begin >= FDataStartSector) {
        // A "." cluster that contradicts the layout is refused even in loose mode; loose only
        // admits directories that have none.
        if (d.selfReferenceClusterIndex() != 0) {
            if (!selfReferenceFits(d))
                return false;
            proven = true;
        } else if (strict) {
            return false;
        }
    } else if (FBootSectorComponent) {
        // The boot sector names the sector where the root directory begins, so no other position
        // before the data area will do.
        Detail::BootSectorGeometry g;
        if (!Detail::readBootSectorGeometry(*FBootSectorComponent, g) ||
            begin != add(g.FSector, g.relativeRootDirectorySector()))
            return false;
    } else {
        // Without a boot sector the root directory must begin 2 to 32 sectors before the data area
        // and its valid sectors must end by then: for a data start of 132 it may begin at 100 to
        // 130. The test for 32 keeps the subtraction from wrapping.
        if (FDataStartSector < 32 ? false : begin < FDataStartSector - 32)
            return false;
        if (begin + 2 > FDataStartSector || add(begin, d.validSectorCount()) > FDataStartSector)
            return false;
    }
    attach(d, proven);
    return true;
}

// FAT32 keeps its root directory in clusters like any other, so nothing before the data start is
// accepted and there is no separate root case.
bool PotentialLayout::addDirectoryFAT32(const ComponentFATDirectory& d, bool strict)
{
    const uint64_t begin = d.sectorRange().begin();
    const uint64_t perCluster = FClusterSize / 512;
    if (begin < FDataStartSector || d.sectorRange().end() > FMaxEndOfFS ||
        d.sectorRange().size() < perCluster)
        return false;
    if (strict && d.selfReferenceClusterIndex() == 0 && !d.rootDirectory())
        return false;
    if (d.highClusterIndex() > highestCluster())
        return false;
    // A root directory without a "." cluster is taken only at the data start, that is at cluster
    // 2. Other directories without one pass in loose mode, as nothing ties them to a position.
    if (d.selfReferenceClusterIndex() != 0) {
        if (!selfReferenceFits(d))
            return false;
    } else if (d.rootDirectory() && begin != FDataStartSector) {
        return false;
    }
    attach(d, d.selfReferenceClusterIndex() != 0);
    return true;
}

// Derives cluster size and data start from two directories that know their own cluster. At sector
// 1024 with cluster 3 and sector 1088 with cluster 11, 64 x 512 bytes span 8 clusters, so the size
// is 4096 and the data start 1024 - 8 = 1016. The outputs are written only on success.
bool PotentialLayout::directoryPairGeometry(const ComponentFATDirectory& first,
                                            const ComponentFATDirectory& second,
                                            uint64_t& dataStart, uint32_t& clusterSize)
{
    if (first.selfReferenceClusterIndex() == 0 || second.selfReferenceClusterIndex() == 0)
        return false;
    // Ordered by position so that the distance cannot wrap. The later directory must then have the
    // higher cluster number, which also keeps the divisor above 0.
    const bool swap = second.sectorRange().begin() < first.sectorRange().begin();
    const ComponentFATDirectory& a = swap ? second : first;
    const ComponentFATDirectory& b = swap ? first : second;
    const uint64_t ra = a.selfReferenceClusterIndex(), rb = b.selfReferenceClusterIndex();
    // Cluster numbers start at 2: a lower "." cluster would put cluster 2 after the directory.
    if (ra < 2 || ra >= rb)
        return false;
    const uint64_t distance = mul(b.sectorRange().begin() - a.sectorRange().begin(), 512);
    if (distance == Saturated || distance % (rb - ra) != 0)
        return false;
    const uint64_t size = distance / (rb - ra);
    // The bit test holds for powers of two only: 4096 & 4095 is 0, while 6144 & 6143 is not.
    if (size < MinPairClusterSize || size > MaxPairClusterSize || (size & (size - 1)) != 0)
        return false;
    const uint64_t firstByte = mul(a.sectorRange().begin(), 512);
    uint64_t startByte;
    // Fails when cluster 2 would lie before the start of the device.
    if (firstByte == Saturated || !sub(firstByte, mul(ra - 2, size), startByte))
        return false;
    dataStart = startByte / 512;
    clusterSize = uint32_t(size);
    return true;
}

// Finds the same geometries as directoryPairGeometry() would for the pairs, but with one pass over
// the directories per cluster size. A directory may appear in groups of several sizes.
std::map<PotentialLayout::GeometryKey, PotentialLayout::DirectoryList>
PotentialLayout::groupDirectoryPairs(const DirectoryList& directories)
{
    // Two directories a and b imply cluster size c and data start s exactly when
    // a.begin x 512 - (ra - 2) x c = b.begin x 512 - (rb - 2) x c = s x 512 with ra != rb: so
    // per cluster size each directory names one data start, and the directories that name the
    // same one with at least two different "." clusters form the group.
    std::map<GeometryKey, DirectoryList> groups;
    std::unordered_map<uint64_t, std::vector<std::size_t>> byStart;
    for (uint64_t size = MinPairClusterSize; size <= MaxPairClusterSize; size *= 2) {
        byStart.clear();
        for (std::size_t i = 0; i < directories.size(); ++i) {
            const ComponentFATDirectory& d = *directories[i];
            const uint64_t self = d.selfReferenceClusterIndex();
            const uint64_t firstByte = mul(d.sectorRange().begin(), 512);
            uint64_t startByte;
            if (self < 2 || firstByte == Saturated || !sub(firstByte, mul(self - 2, size), startByte))
                continue;
            // Continuing the pair at sectors 1024 and 1088 with clusters 3 and 11: at 4096 bytes
            // both name 1016, but at 2048 they name 1020 and 1052 and do not meet.
            byStart[startByte / 512].push_back(i);
        }
        for (const auto& [start, members] : byStart) {
            if (members.size() < 2)
                continue;
            const uint32_t firstSelf = directories[members.front()]->selfReferenceClusterIndex();
            // Comparing with the first member is enough: if none differs from it, all have the
            // same "." cluster, and equal numbers say nothing about the cluster size.
            const bool paired = std::any_of(members.begin() + 1, members.end(), [&](std::size_t i) {
                return directories[i]->selfReferenceClusterIndex() != firstSelf;
            });
            if (!paired)
                continue;
            // The result is an ordered map, so the arbitrary order of byStart does not show, and
            // members keep the order of the input list.
            DirectoryList& group = groups[GeometryKey(start, uint32_t(size))];
            for (std::size_t i : members)
                group.push_back(directories[i]);
        }
    }
    return groups;
}

// Adds a layout even if one with the same data start and cluster size is there already;
// fromDirectories() decides whether the directories suffice.
void PotentialLayout::createLayoutFromDirs(Map& layouts, uint64_t dataStart, uint32_t clusterSize,
                                           const DirectoryList& directories)
{
    auto layout = fromDirectories(dataStart, clusterSize, directories);
    if (!layout)
        return;
    const auto it = layouts.emplace(layout->FDataStartSector, std::move(layout));
    KX_LOG_GLOBAL(Log::llDebug) << "Added " << Log::kv("L", *it->second);
}

// Computed afresh on each call, so repeating it does not lower the score further. With a boot
// sector, no table and 4 directories, where 4 is below ConfirmingDirectoryCount, it is 1.0 x 0.8 x
// (0.5 + 4 / 16) = 0.6.
void PotentialLayout::updateScore()
{
    FScore = FBootSectorComponent ? 1.0f : 0.5f;
    if (!FFATTableComponent)
        FScore *= 0.8f;
    if (FDirectories.size() < ConfirmingDirectoryCount)
        FScore *= 0.5f + float(FDirectories.size()) / 16.0f;
}

// Fills the record from the best source present: the boot sector, else the table, else the data
// start alone. exFAT layouts give none. A false result can leave the record partly filled, so the
// caller must drop it then.
bool PotentialLayout::createFileSystemInfo(FileSystemInfo& info, uint64_t deviceEnd)
{
    if (FFileSystem == fsUnknown || FClusterSize == 0)
        return false;
    if (FFileSystem != fsFAT12 && FFileSystem != fsFAT16 && FFileSystem != fsFAT32)
        return false;
    // The maximum end is often a guess that runs past the device, so it is cut there; a layout
    // whose data area starts at or after that end is refused.
    const uint64_t end = min(FMaxEndOfFS, deviceEnd);
    if (end <= FDataStartSector)
        return false;

    info.FileSystem = FFileSystem;
    info.BlockSize = FClusterSize;
    info.BlockCount = mul(end - FDataStartSector, 512) / FClusterSize;
    info.EndSector = end;
    updateScore();
    info.Score = FScore;

    Detail::BootSectorGeometry g;
    const bool boot = FBootSectorComponent && Detail::readBootSectorGeometry(*FBootSectorComponent, g);
    uint64_t copies = 0, sectorsPerCopy = 0;
    const bool table = FFATTableComponent && tableShape(*FFATTableComponent, copies, sectorsPerCopy);
    if (boot) {
        info.FirstSector = g.FSector;
        info.NumberOfFATs = g.FFATCount;
        info.LengthOfFAT = g.bytes(g.FSectorsPerFAT);
        // Offsets in the record count from FirstSector, here the boot sector.
        info.OffsetOfFirstFAT = g.bytes(g.FFirstFATSector);
    } else if (table) {
        const Utils::Extent& range = FFATTableComponent->sectorRange();
        info.FirstSector = range.begin();
        info.NumberOfFATs = uint32_t(copies);
        info.LengthOfFAT = mul(sectorsPerCopy, 512);
        // With no boot sector the record begins at the table itself, so the first FAT is at offset
        // 0.
        info.OffsetOfFirstFAT = 0;
    } else {
        info.FirstSector = FDataStartSector;
    }

    if (FFileSystem == fsFAT32) {
        // Cluster 2 stands unless the first root directory in the list names its own cluster.
        info.RootDirectoryCluster = 2;
        for (const ComponentFATDirectory* directory : FDirectories)
            if (directory->rootDirectory()) {
                if (directory->selfReferenceClusterIndex() != 0)
                    info.RootDirectoryCluster = directory->selfReferenceClusterIndex();
                break;
            }
    } else if (boot) {
        // The root directory of FAT12/16 follows the last FAT copy.
        info.OffsetOfRootDirectory = g.bytes(add(mul(g.FFATCount, g.FSectorsPerFAT), g.FFirstFATSector));
        info.LengthOfRootDirectory = uint32_t(g.bytes(g.FRootDirSectorCount));
    } else if (table) {
        const Utils::Extent& range = FFATTableComponent->sectorRange();
        info.OffsetOfRootDirectory = mul(range.size(), 512);
        // The gap between table and data start is the root directory: 32 sectors give 16384 bytes,
        // room for 512 entries.
        info.LengthOfRootDirectory = uint32_t((FDataStartSector - range.end()) * 512);
    }

    // Has to precede the subtraction, which would wrap if the record began after its data area.
    if (info.FirstSector > FDataStartSector)
        return false;
    info.RelativeDataSector = FDataStartSector - info.FirstSector;
    addDirectoriesToRecord(info);
    return true;
}

// Needs FirstSector and EndSector set, as ranges are stored relative to the first. A root
// directory that lies before FirstSector, possible when the record starts at the data area, is
// left out because its offset would wrap.
void PotentialLayout::addDirectoriesToRecord(FileSystemInfo& info) const
{
    for (const ComponentFATDirectory* directory : FDirectories) {
        const Utils::Extent& range = directory->sectorRange();
        if (range.begin() < info.FirstSector || range.begin() > info.EndSector)
            continue;
        info.SR.add(range.begin() - info.FirstSector, range.end() - info.FirstSector);
    }
}

void PotentialLayout::debugLog() const
{
    KX_LOG_THIS(Log::llDebug) << "";
    for (const ComponentFATDirectory* directory : FDirectories)
        KX_LOG_THIS(Log::llDebug) << *directory;
}

// The score shown is what the last updateScore() left; attaching a table or directory does not
// refresh it.
void PotentialLayout::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FFileSystem", FFileSystem);
    describer.field("FDataStartSector", FDataStartSector);
    describer.field("FClusterSize", FClusterSize);
    describer.field("FMinEndOfFS", FMinEndOfFS);
    describer.field("FMaxEndOfFS", FMaxEndOfFS);
    describer.field("FScore", FScore);
}

}  // namespace FileSystems
