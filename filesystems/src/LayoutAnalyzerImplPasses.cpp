// The component analysis that ends a full sweep: candidate layouts are made from boot sectors
// and allocation tables, directory sectors are placed into the layouts they fit (first those
// whose "." entry proves the position, then pairs of stray directories that agree on a
// geometry make layouts of their own, then the rest by the weaker test), layouts without
// evidence are dropped, and the survivors become records or add their directory sectors to
// the boot-sector records that describe the same file system.

#include "FileSystems/ComponentFATDirectory.h"
#include "FileSystems/LayoutAnalyzerImpl.h"
#include "FileSystems/PotentialLayout.h"
#include "Log/Log.h"
#include "SectorMath.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace FileSystems
{

namespace
{

/// Records by (data start sector, cluster size, kind), for pass 6's look-up.
struct RecordKey
{
    uint64_t FDataStart;
    uint32_t FBlockSize;
    uint32_t FFileSystem;
    bool operator==(const RecordKey&) const = default;
};

struct RecordKeyHash
{
    std::size_t operator()(const RecordKey& key) const
    {
        return std::hash<uint64_t>()(key.FDataStart * 0x9E3779B97F4A7C15ULL ^
                                     (uint64_t(key.FBlockSize) << 8) ^ key.FFileSystem);
    }
};

RecordKey keyOf(const FileSystemInfo& info)
{
    return {SectorMath::add(info.FirstSector, info.RelativeDataSector), info.BlockSize,
            uint32_t(info.FileSystem)};
}

/// The candidates made from one table without a boot sector are alternatives: at most one of
/// them is the file system. When a directory's "." entry proves one of them, the others that
/// only took directories by position are dropped (else every candidate that a continuation
/// sector fits would become a volume of its own), and their directories go back to the list
/// so that they still reach the records they lie in.
void dropUnprovenAlternatives(PotentialLayout::Map& layouts,
                              PotentialLayout::DirectoryList& directories)
{
    std::unordered_set<const Component*> provenTables;
    for (const auto& [start, layout] : layouts)
        if (!layout->bootSectorComponent() && layout->fatTableComponent() && layout->proven())
            provenTables.insert(layout->fatTableComponent());
    if (provenTables.empty())
        return;
    PotentialLayout::DirectoryList released;
    std::erase_if(layouts, [&](const auto& entry) {
        const PotentialLayout& layout = *entry.second;
        if (layout.bootSectorComponent() || layout.proven() ||
            !provenTables.count(layout.fatTableComponent()))
            return false;
        KX_LOG_GLOBAL(Log::llDebug) << "Dropped " << Log::kv("L", layout);
        released.insert(released.end(), layout.directories().begin(), layout.directories().end());
        return true;
    });
    std::unordered_set<const ComponentFATDirectory*> held(directories.begin(), directories.end());
    for (const auto& [start, layout] : layouts)
        held.insert(layout->directories().begin(), layout->directories().end());
    for (const ComponentFATDirectory* directory : released)
        if (held.insert(directory).second)
            directories.push_back(directory);
}

/// File systems assembled from directories alone, at most. Real devices hold a handful of
/// lost file systems; a device full of directory-like sectors (or hostile data) can make
/// directories pair by accident into any number of geometries, each of which every later
/// directory would be offered to.
constexpr std::size_t MaxDirectoryLayouts = 256;

/// Keeps the MaxDirectoryLayouts groups with the most directories (the strongest evidence);
/// the directories of the others stay for the later passes.
void dropWeakestGroups(std::map<PotentialLayout::GeometryKey, PotentialLayout::DirectoryList>& groups)
{
    if (groups.size() <= MaxDirectoryLayouts)
        return;
    std::vector<std::size_t> sizes;
    for (const auto& [key, group] : groups)
        sizes.push_back(group.size());
    std::nth_element(sizes.begin(), sizes.begin() + (MaxDirectoryLayouts - 1), sizes.end(),
                     std::greater<>());
    const std::size_t threshold = sizes[MaxDirectoryLayouts - 1];
    // Groups above the threshold all stay; of those at it, the first in key order fill up.
    std::size_t above = 0;
    for (const auto& [key, group] : groups)
        above += group.size() > threshold;
    std::size_t atThreshold = MaxDirectoryLayouts - above;
    KX_LOG_GLOBAL(Log::llInfo) << "Directories pair into " << groups.size()
                               << " geometries; keeping the " << MaxDirectoryLayouts << " largest";
    std::erase_if(groups, [&](const auto& entry) {
        if (entry.second.size() > threshold)
            return false;
        if (entry.second.size() == threshold && atThreshold > 0) {
            --atThreshold;
            return false;
        }
        return true;
    });
}

}  // namespace

void LayoutAnalyzerImpl::analyzeComponents()
{
    using DirectoryList = PotentialLayout::DirectoryList;
    PotentialLayout::Map layouts;
    DirectoryList directories;

    auto listLayouts = [&](int pass) {
        KX_LOG_THIS(Log::llDebug) << "Layout list after pass " << pass << ":";
        for (const auto& [start, layout] : layouts)
            layout->debugLog();
    };
    auto attachAll = [&](bool strict) {
        const PotentialLayout::DirectoryTargets targets(layouts);
        DirectoryList left;
        for (const ComponentFATDirectory* directory : directories)
            if (!PotentialLayout::attachDirectory(targets, *directory, strict))
                left.push_back(directory);
        directories.swap(left);
    };

    KX_LOG_THIS(Log::llDebug) << "Component list";
    for (const auto& [sector, component] : FComponents)
        KX_LOG_THIS(Log::llDebug) << "  " << Log::kv("Position", sector)
                                  << Log::kv("Component", *component);

    KX_LOG_THIS(Log::llDebug) << "=========================== Pass 1 Begin ===========================";
    for (const auto& [sector, component] : FComponents) {
        switch (component->componentType()) {
        case ctFAT12BootSector:
        case ctFAT16BootSector:
        case ctFAT32BootSector:
        case ctExFATBootSector:
            if (!FBackupBootSectors.count(component.get()))
                PotentialLayout::addLayout(layouts, *component);
            break;
        case ctFAT12Table:
        case ctFAT16Table:
        case ctFAT32Table:
        case ctExFATTable:
            PotentialLayout::addOrUpdateLayout(layouts, *component);
            break;
        case ctFATDirectory:
            if (const auto* directory = dynamic_cast<const ComponentFATDirectory*>(component.get()))
                directories.push_back(directory);
            break;
        default:
            break;
        }
    }
    listLayouts(1);

    KX_LOG_THIS(Log::llDebug) << "=========================== Pass 2 Begin ===========================";
    attachAll(true);
    listLayouts(2);

    KX_LOG_THIS(Log::llDebug) << "=========================== Pass 3 Begin ===========================";
    {
        auto groups = PotentialLayout::groupDirectoryPairs(directories);
        dropWeakestGroups(groups);
        std::unordered_set<const ComponentFATDirectory*> used;
        for (const auto& [key, group] : groups) {
            PotentialLayout::createLayoutFromDirs(layouts, key.first, key.second, group);
            used.insert(group.begin(), group.end());
        }
        if (!used.empty())
            std::erase_if(directories, [&](const ComponentFATDirectory* d) { return used.count(d) != 0; });
    }
    listLayouts(3);

    KX_LOG_THIS(Log::llDebug) << "=========================== Pass 4 Begin ===========================";
    attachAll(false);
    listLayouts(4);

    KX_LOG_THIS(Log::llDebug) << "=========================== Pass 5 Begin ===========================";
    std::erase_if(layouts, [](const auto& entry) {
        return !entry.second->bootSectorComponent() && entry.second->directories().empty();
    });
    dropUnprovenAlternatives(layouts, directories);
    listLayouts(5);

    KX_LOG_THIS(Log::llDebug) << "=========================== Pass 6 Begin ===========================";
    std::unordered_map<RecordKey, std::size_t, RecordKeyHash> records;
    for (std::size_t i = 0; i < FFileSystemInfo.size(); ++i)
        records.emplace(keyOf(FFileSystemInfo[i]), i);
    const uint64_t deviceEnd = size() / 512;
    for (const auto& [start, layout] : layouts) {
        const RecordKey key{layout->dataStartSector(), layout->clusterSize(),
                            uint32_t(layout->fileSystem())};
        if (const auto found = records.find(key); found != records.end()) {
            layout->addDirectoriesToRecord(FFileSystemInfo[found->second]);
            continue;
        }
        FileSystemInfo info;
        if (!layout->createFileSystemInfo(info, deviceEnd)) {
            KX_LOG_THIS(Log::llError) << "Could not create FSI from " << Log::kv("L", *layout);
            continue;
        }
        records.emplace(keyOf(info), FFileSystemInfo.size());
        FFileSystemInfo.push_back(std::move(info));
    }

    // Directories no layout took still go to the records they lie in at a cluster boundary.
    for (const ComponentFATDirectory* directory : directories) {
        const Utils::Extent& range = directory->sectorRange();
        uint32_t placed = 0;
        for (FileSystemInfo& info : FFileSystemInfo) {
            if (placed == PotentialLayout::MaxLoosePlacements)
                break;
            if (info.BlockSize == 0 || range.begin() < info.FirstSector || range.begin() >= info.EndSector)
                continue;
            const uint64_t relative = range.begin() - info.FirstSector;
            // Modulo 2^64 on purpose: a root directory before the data area is a whole number
            // of clusters before it just as well.
            if ((relative - info.RelativeDataSector) * 512 % info.BlockSize == 0) {
                info.SR.add(relative, range.end() - info.FirstSector);
                ++placed;
            }
        }
    }
}

}  // namespace FileSystems
