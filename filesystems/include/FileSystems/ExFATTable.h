#pragma once
// One copy of an exFAT allocation table as the exFAT directory-tree scanner uses it: whether
// the copy is plausible, the entry of a cluster, and cluster chains with a verdict on how they
// end (the statuses of the FAT tables).
//
// Entries are read on demand in windows of WindowEntries, so a table of many millions of
// clusters costs a few sectors per chain. Only the entries of clusters the volume has are
// read: the part of a copy beyond cluster count + 2 entries is ignored, whatever length the
// boot sector claims. A table reads through its scanner, so sector numbers are
// volume-relative.

#include "FileSystems/FATTable.h"
#include "FileSystems/FileSystemInfo.h"
#include "Utils/DataViewDelegate.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace FileSystems
{

class ExFATTable : public Utils::DataViewDelegate
{
public:
    /// Entries read at once, from the wanted entry rounded down to WindowAlignment.
    static constexpr uint32_t WindowEntries = 4096;
    static constexpr uint32_t WindowAlignment = 128;
    /// The one end-of-chain value of exFAT.
    static constexpr uint32_t EndOfChain = 0xFFFFFFFF;
    /// A copy is accepted when it has at least this many plausible entries per implausible
    /// one (exFAT tables are mostly zeros, so the bar is higher than FAT's three).
    static constexpr uint64_t PlausibilityFactor = 10;

    /// Copy copyIndex of the volume described by info, read through scanner (not owned). The
    /// copy is checked at construction.
    ExFATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex);

    /// Whether the copy passed its check: plausible entries (0, 0xFFFFFFFF, a cluster number
    /// not above the entry count + 2) at least PlausibilityFactor times the others.
    bool isValid() const { return FValid; }
    /// The entry of cluster as stored; 0 when it lies outside the readable part of the copy.
    uint32_t nextCluster(uint32_t cluster);

    /// Follows the chain from first into clusters (cleared first) and judges it against
    /// byteLength, as the FAT tables do: EndOfChain is the only end; any other value below 2
    /// or not below cluster count + 2 (bad-cluster marks included) is a bad link; a free entry
    /// right after the first cluster continues with the free clusters after it up to the
    /// clusters the length needs. Every cluster appears at most once, and at most
    /// maxClusters are taken: a longer chain is cut there and reported as a bad link, too
    /// long. Always true.
    bool followChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                     EChainStatus& status, EChainLength& lengthStatus,
                     uint64_t maxClusters = UINT64_MAX);

    /// The first sector of the copy and the sectors of it that are used.
    uint64_t firstSector() const { return FFirstSector; }
    uint32_t sectorCount() const { return FSectorCount; }

private:
    void loadWindow(uint32_t cluster);

    FileSystemInfo FInfo;
    uint32_t FCopyIndex;
    uint64_t FFirstSector = 0;
    uint32_t FSectorCount = 0;
    bool FValid = false;
    uint64_t FWindowStart = 0;
    std::vector<uint32_t> FWindow;
    std::unordered_set<uint32_t> FSeen;  ///< scratch of followChain
};

}  // namespace FileSystems
