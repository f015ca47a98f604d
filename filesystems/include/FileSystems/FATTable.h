#pragma once
// One copy of a FAT12, FAT16 or FAT32 allocation table as a directory-tree scanner uses it:
// whether the copy is trustworthy, the entry of a cluster, and cluster chains with a verdict
// on how they end.
//
// FAT12 and FAT16 copies are decoded whole at construction and kept only when their chains
// pass the chain check (at least three well-formed chains per defect). FAT32 copies are
// checked the same way over the whole copy but keep no entries: they are read in windows on
// demand. A table reads through its scanner, so sector numbers are volume-relative. A sector of
// the copy that the device cannot read is taken from another copy (FATCopyRepair); entries that
// no copy supplies read as free, and a chain that needed one is marked (readLostEntry).

#include "FileSystems/FATCopyRepair.h"
#include "FileSystems/FATEntryCache.h"
#include "FileSystems/FATTables.h"
#include "FileSystems/FileSystemInfo.h"
#include "Utils/DataViewDelegate.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace FileSystems
{

/// How a chain ended.
enum EChainStatus : uint32_t
{
    csEndOfChain = 0,     ///< reached an end-of-chain value
    csFreeAfterFirst = 1, ///< a free entry right after the first cluster
    csLoop = 2,           ///< returned to a cluster already in the chain
    csFreeLater = 3,      ///< a free entry after more than one cluster
    csBadLink = 4,        ///< a link below 2 or not below BlockCount + 2, or a bad first cluster
};

/// The chain's length against the clusters the byte length needs.
enum EChainLength : uint32_t
{
    clExact = 0,
    clShort = 1,
    clLong = 2,
};

class FATTable : public Utils::DataViewDelegate
{
public:
    /// Copy copyIndex of the volume described by info, read through scanner (not owned).
    FATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex);

    /// Whether the copy passed its chain check.
    bool isValid() const { return FValid; }
    /// The entry of cluster as stored (FAT32: all 32 bits); 0 when it is not available.
    uint32_t nextCluster(uint32_t cluster);
    bool isEndOfChain(uint32_t value) const { return value >= FEndOfChain && value <= FEntryMask; }
    /// Whether the copy marks cluster free (entry 0; FAT32 ignores the entry's top 4 bits).
    /// An entry the copy cannot supply counts as free.
    bool isFree(uint32_t cluster) { return (nextCluster(cluster) & FEntryMask) == 0; }

    /// Follows the chain from first into clusters (cleared first) and judges it against
    /// byteLength. Every cluster appears at most once, so the walk ends within BlockCount
    /// steps. A free entry right after the first cluster continues with the clusters after
    /// the first as long as their entries are 0, up to the clusters the length needs (the
    /// way a deleted file's chain is often left). Always true.
    bool followChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                     EChainStatus& status, EChainLength& lengthStatus);

    /// The first sector of the copy and its length in sectors.
    uint64_t firstSector() const { return FFirstSector; }
    uint32_t sectorCount() const { return FSectorCount; }

    /// Whether an entry was read, since the last clearLostEntryRead, that no copy of the
    /// table could supply (it read as free).
    bool readLostEntry() const { return FReadLostEntry; }
    void clearLostEntryRead() { FReadLostEntry = false; }

    /// The scanner's bytes, with unreadable sectors of this copy taken from another copy.
    const uint8_t* getData(uint64_t offset, uint32_t length) override;

private:
    /// Byte offset in the copy of the entry of cluster (its first byte).
    uint64_t entryOffset(uint32_t cluster) const;

    FileSystemInfo FInfo;
    uint32_t FCopyIndex;
    uint64_t FFirstSector = 0;
    uint32_t FSectorCount = 0;
    uint32_t FEndOfChain = 0;
    uint32_t FEntryMask = 0;
    bool FValid = false;
    bool FReadLostEntry = false;
    FATCopyRepair FRepair;
    FAT16EntryList FEntries;  ///< FAT12 and FAT16: the whole copy
    FATEntryCache FCache;     ///< FAT32: the current window
    std::unordered_set<uint32_t> FSeen;  ///< scratch of followChain
};

}  // namespace FileSystems
