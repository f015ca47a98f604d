#pragma once
// A run of FAT directory sectors found in a sweep: the sectors that parsed as one directory,
// the empty sectors after it, the "." cluster when the run opens a directory, and the highest
// cluster any entry names. The layout assembly uses these to place a volume whose boot sector
// is lost.

#include "FileSystems/Component.h"
#include "FileSystems/FATDirectorySector.h"

#include <cstdint>
#include <vector>

namespace FileSystems
{

class ComponentFATDirectory : public Component
{
public:
    explicit ComponentFATDirectory(uint64_t sectorIndex);

    /// Sectors from the first one up to and including the sector that ended the walk (unless
    /// that sector could not be read).
    uint32_t validSectorCount() const { return FValidSectorCount; }
    /// Empty sectors counted after the valid ones, up to the next multiple of 128 sectors.
    uint32_t zeroSectorCount() const { return FZeroSectorCount; }
    /// The first cluster of the "." entry when the first sector opens a directory; else 0.
    uint32_t selfReferenceClusterIndex() const { return FSelfReferenceClusterIndex; }
    uint32_t highClusterIndex() const { return FHighClusterIndex; }
    uint32_t highClusterFileSize() const { return FHighClusterFileSize; }
    bool containsFirstSector() const { return FContainsFirstSector; }
    bool rootDirectory() const { return FRootDirectory; }
    /// The entries of the first sector and the continuation sectors after it, in order.
    const std::vector<FATDirectoryEntry>& entries() const { return FEntries; }

    /// Sets the counts and widens SectorRange to valid + zero sectors.
    void setSectorCounts(uint32_t validSectors, uint32_t zeroSectors);
    void setStart(bool containsFirstSector, bool rootDirectory, uint32_t selfReference);
    /// Takes cluster and size when cluster is above the current high cluster.
    void raiseHighCluster(uint32_t cluster, uint32_t size);
    void appendEntries(const std::vector<FATDirectoryEntry>& entries);

    /// "DIR [s,e>(n): ValidCount v ZeroCount z ContainsStart true Root false SelfReference r
    /// HighCluster h"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FValidSectorCount = 0;
    uint32_t FZeroSectorCount = 0;
    uint32_t FSelfReferenceClusterIndex = 0;
    uint32_t FHighClusterIndex = 0;
    uint32_t FHighClusterFileSize = 0;
    bool FContainsFirstSector = false;
    bool FRootDirectory = false;
    std::vector<FATDirectoryEntry> FEntries;
};

}  // namespace FileSystems
