#pragma once
// One hypothesis about a FAT12, FAT16, FAT32 or exFAT file system, built by the full sweep's
// component analysis from whatever evidence was recognised: a boot sector, an allocation
// table, directory sectors. Its core is the pair (data start, cluster size): every cluster
// sits at data start + (cluster - 2) x cluster size, so a directory sector whose "." entry
// names its own cluster proves or disproves the hypothesis exactly.
//
// Sector numbers are 512-byte device sectors. A layout refers to components without owning
// them; they belong to the layout analyzer, which keeps them longer than any layout.

#include "FileSystems/EFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

class Component;
class ComponentFATDirectory;
struct FileSystemInfo;

class PotentialLayout
{
public:
    /// Layouts by data start sector; equal keys keep their insertion order.
    using Map = std::multimap<uint64_t, std::unique_ptr<PotentialLayout>>;
    using DirectoryList = std::vector<const ComponentFATDirectory*>;

    /// Cluster sizes that two directories' "." entries may imply (512 is too ambiguous).
    static constexpr uint32_t MinPairClusterSize = 1024;
    static constexpr uint32_t MaxPairClusterSize = 65536;
    /// Layouts one directory may join when placed by position alone. A directory belongs to
    /// one file system; the bound keeps a device full of look-alike sectors from making every
    /// directory join every candidate (work and memory in the product of the two).
    static constexpr uint32_t MaxLoosePlacements = 16;
    /// Attached directories from which a layout counts as fully confirmed.
    static constexpr uint32_t ConfirmingDirectoryCount = 8;

    /// A layout from a boot-sector component (FAT12, FAT16, FAT32 or exFAT); null for any
    /// other component.
    static std::unique_ptr<PotentialLayout> fromBootSector(const Component& bootSector);
    /// A layout from an allocation-table component with a cluster size in bytes and, for FAT12
    /// and FAT16, a root-directory entry count; null for a table without sectors.
    static std::unique_ptr<PotentialLayout> fromTable(const Component& table, uint32_t clusterSize,
                                                      uint32_t rootEntries);
    /// A layout from directories that agree on the data start and cluster size; null when
    /// none of them names a cluster of 2 or above.
    static std::unique_ptr<PotentialLayout> fromDirectories(uint64_t dataStart,
                                                            uint32_t clusterSize,
                                                            const DirectoryList& directories);

    PotentialLayout(const PotentialLayout&) = delete;
    PotentialLayout& operator=(const PotentialLayout&) = delete;

    /// Inserts the layout of a boot sector into the map.
    static void addLayout(Map& layouts, const Component& bootSector);
    /// Gives the table to a layout whose data start fits it, or adds a candidate for every
    /// plausible cluster size (and, for FAT12 and FAT16, root-directory size). A FAT12 or
    /// FAT16 table that begins in the FAT area of a boot sector of its kind adds no
    /// candidates, whether that boot sector's layout takes it or not.
    static void addOrUpdateLayout(Map& layouts, const Component& table);
    /// The FAT12, FAT16 and FAT32 layouts of a map, indexed for attachDirectory so that a
    /// directory is offered only to layouts that could take it, in the order of a walk over
    /// all of them: a directory whose "." entry names its cluster fits a layout only at the
    /// one data start that cluster gives for the layout's cluster size (or, as a FAT12/16
    /// root directory, just before its data area); any other directory is offered to the
    /// layouts before it until none of them reaches it. Valid while the map keeps its
    /// layouts; attaching directories changes nothing it holds.
    class DirectoryTargets
    {
    public:
        explicit DirectoryTargets(const Map& layouts);

    private:
        friend class PotentialLayout;
        struct Target
        {
            uint64_t FKey;
            PotentialLayout* FLayout;
            uint64_t FReachedEnd;  ///< the highest FMaxEndOfFS of this target and those before
        };
        struct GeometryHash
        {
            std::size_t operator()(const std::pair<uint64_t, uint32_t>& key) const
            {
                return std::hash<uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
            }
        };
        /// In map order.
        std::vector<Target> FTargets;
        /// (data start, cluster size) -> positions in FTargets, ascending.
        std::unordered_map<std::pair<uint64_t, uint32_t>, std::vector<std::size_t>, GeometryHash> FByGeometry;
        /// The cluster sizes of the targets, each once.
        std::vector<uint32_t> FClusterSizes;
    };

    /// Offers a directory to the layouts whose data start lies at most 32 sectors after its
    /// first sector, nearest first. Strict: the first layout that accepts takes it. Not
    /// strict: every layout that accepts takes it, up to MaxLoosePlacements of them. True when
    /// any took it. Layouts whose data area ends before the directory are not asked.
    static bool attachDirectory(const DirectoryTargets& targets, const ComponentFATDirectory& directory,
                                bool strict);
    /// The same over a map (its targets made for this one directory).
    static bool attachDirectory(Map& layouts, const ComponentFATDirectory& directory, bool strict);
    /// The data start and cluster size that the "." entries of two directories imply; false
    /// when they imply none (or a cluster of 512 bytes, or a data start below sector 0).
    static bool directoryPairGeometry(const ComponentFATDirectory& a, const ComponentFATDirectory& b,
                                      uint64_t& dataStart, uint32_t& clusterSize);
    /// Directories grouped by the (data start, cluster size) that some pair of them implies
    /// through directoryPairGeometry: a directory is in the group of every key that it and
    /// another directory imply. Groups keep the list's order. Runs in time linear in the
    /// number of directories (a hash per candidate cluster size) instead of over all pairs.
    using GeometryKey = std::pair<uint64_t, uint32_t>;
    static std::map<GeometryKey, DirectoryList> groupDirectoryPairs(const DirectoryList& directories);
    /// Inserts a layout made from directories.
    static void createLayoutFromDirs(Map& layouts, uint64_t dataStart, uint32_t clusterSize,
                                     const DirectoryList& directories);

    /// Attaches a table of the layout's kind when its position and size fit; at most one.
    bool addComponent(const Component& table);
    /// Whether the layout's boot sector is of the table's kind and the table begins in the
    /// sectors its FAT copies take; false without a boot sector.
    bool bootSectorFATAreaHolds(const Component& table) const;
    bool addDirectoryFAT12(const ComponentFATDirectory& directory, bool strict);
    bool addDirectoryFAT16(const ComponentFATDirectory& directory, bool strict);
    bool addDirectoryFAT32(const ComponentFATDirectory& directory, bool strict);

    /// 1 with a boot sector, 0.5 without; times 0.8 without a table; times 0.5 + n / 16 with
    /// n < 8 attached directories.
    void updateScore();
    /// Fills a zeroed record from the layout. The end sector is clamped to deviceEnd. False for
    /// exFAT layouts, layouts without kind or cluster size, and layouts whose data area would
    /// not begin before that end.
    [[nodiscard]] bool createFileSystemInfo(FileSystemInfo& info, uint64_t deviceEnd);
    /// Adds the sector ranges of the attached directories that lie within the record (from its
    /// first sector to its end sector, both included) to its SR, relative to its first sector.
    void addDirectoriesToRecord(FileSystemInfo& info) const;
    /// Debug lines: the layout, then each attached directory.
    void debugLog() const;
    void describe(Log::ObjectDescriber& describer) const;

    EFileSystem fileSystem() const { return FFileSystem; }
    uint64_t dataStartSector() const { return FDataStartSector; }
    uint32_t clusterSize() const { return FClusterSize; }
    uint64_t maxEndOfFS() const { return FMaxEndOfFS; }
    uint64_t minEndOfFS() const { return FMinEndOfFS; }
    const DirectoryList& directories() const { return FDirectories; }
    const Component* fatTableComponent() const { return FFATTableComponent; }
    const Component* bootSectorComponent() const { return FBootSectorComponent; }
    float score() const { return FScore; }
    /// Whether some attached directory sits exactly where its "." cluster puts it under this
    /// layout's geometry: the evidence that singles out one of the candidates of a table.
    bool proven() const { return FProven; }

private:
    PotentialLayout() = default;

    /// Checks shared by the FAT12 and FAT16 directory placement.
    bool addDirectoryFAT1X(const ComponentFATDirectory& directory, bool strict);
    /// The highest cluster number the layout can have.
    uint64_t highestCluster() const;
    /// Whether a directory's "." cluster puts it exactly at its first sector.
    bool selfReferenceFits(const ComponentFATDirectory& directory) const;
    void attach(const ComponentFATDirectory& directory, bool proven);

    EFileSystem FFileSystem = fsUnknown;
    uint64_t FDataStartSector = 0;
    uint32_t FClusterSize = 0;
    uint64_t FMaxEndOfFS = 0;
    uint64_t FMinEndOfFS = 0;
    DirectoryList FDirectories;
    const Component* FFATTableComponent = nullptr;
    const Component* FBootSectorComponent = nullptr;
    float FScore = 0.0f;
    bool FProven = false;
};

}  // namespace FileSystems
