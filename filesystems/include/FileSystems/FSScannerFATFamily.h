#pragma once
// What the FAT12/16/32 and the exFAT directory-tree scanners share: a data area of clusters
// numbered from 2 behind FAT copies, the candidate sectors still to examine and the ones
// already examined, and the bound on the objects made per volume. The walks themselves, which
// differ between the formats, are the subclasses'.
//
// Sector numbers are 512-byte units relative to the volume start.

#include "FileSystems/FSScanner.h"
#include "Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FileSystems
{
namespace Detail
{
class FreeClusterRuns;
}

class FSScannerFATFamily : public FSScanner
{
public:
    /// The answer of clusterToSector for a cluster that does not exist.
    static constexpr uint64_t NoSector = ~uint64_t(0);
    /// The answer of sectorToCluster for a sector that is not the first of a cluster.
    static constexpr uint32_t NoCluster = ~uint32_t(0);
    /// Objects made per volume: far beyond any real card, and a bound on the memory a disk
    /// full of directory-like data can take.
    static constexpr int64_t MaxObjects = int64_t(1) << 22;
    /// Parent levels looked at before a link is refused as a possible cycle. Real paths are
    /// at most a few hundred levels deep.
    static constexpr std::size_t MaxLinkDepth = 4096;
    /// Runs a deleted file is gathered from at most, when its clusters are looked for among
    /// the free ones: a photo written around other files has a few, a video into a card of
    /// deleted photos some hundreds. A claim that needs more keeps the runs found so far.
    static constexpr std::size_t MaxDeletedFileRuns = 4096;

    /// (c - 2) x sectors per cluster + RelativeDataSector for 2 <= c < BlockCount + 2;
    /// NoSector otherwise.
    uint64_t clusterToSector(uint64_t cluster) const;
    /// The cluster whose first sector is sector; NoCluster for any other sector.
    uint32_t sectorToCluster(uint64_t sector) const;
    uint32_t sectorsPerCluster() const { return FSectorsPerCluster; }
    /// The sectors the volume view holds.
    uint64_t volumeSectors() const { return FVolumeSectors; }
    /// Candidate directory sectors not yet examined, and the sectors already examined.
    const Utils::ExtentSet& pendingSectors() const { return FPendingSectors; }
    const Utils::ExtentSet& visitedSectors() const { return FVisitedSectors; }

protected:
    /// A deleted file's data: from its first cluster on through the clusters the index marks
    /// free, skipping used ones, until size bytes are covered, in at most MaxDeletedFileRuns
    /// runs; clipped at the volume's end. True when the bytes gathered run to the end of a
    /// device that ends before the volume does, and more were wanted.
    bool gatherFreeClusters(const Detail::FreeClusterRuns& freeRuns, uint32_t firstCluster, uint64_t size,
                            Utils::ExtentSet& extents) const;
    /// Whether the device ends before the volume's last cluster, as in a truncated image.
    bool deviceEndsInVolume() const { return clusterLimitInView() < uint64_t(FFileSystemInfo.BlockCount) + 2; }
    /// Whether the sector of a cluster (clusterToSector) lies in the volume as its record
    /// declares it, but not on the device, which ends before (a truncated image).
    bool beyondDeviceEnd(uint64_t clusterSector) const
    {
        return clusterSector != NoSector && clusterSector >= FVolumeSectors;
    }
    /// One past the last cluster whose first sector the volume view holds (at most
    /// BlockCount + 2): a record may claim far more clusters than a truncated image has.
    uint64_t clusterLimitInView() const;

    FSScannerFATFamily(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                       const FileSystemInfo& info);
    ~FSScannerFATFamily() override;

    /// Forgets the state of an earlier run: position, candidates, visited sectors, loaded
    /// copies, the limit message.
    void resetScan();
    /// Takes the cluster size and the volume's sector count from the record and the view;
    /// false for a cluster below 512 bytes.
    [[nodiscard]] bool setGeometry();
    /// Adds the candidate sectors the options ask for (the sweep ranges, or the whole data
    /// area); false when neither option is set.
    bool addOptionCandidates();

    /// The first sector of FAT copy copy (NoSector past 2^64) and the sectors of one copy.
    uint64_t fatCopyStart(uint32_t copy) const;
    uint64_t fatCopySectors() const;
    /// Whether a FAT copy is still to be loaded as the scan passes it.
    bool moreFATCopies() const;

    void removePending(uint64_t begin, uint64_t end);
    /// Removes the sectors from the candidates and records them as examined.
    void markVisited(uint64_t begin, uint64_t end);
    /// Counts the sectors of a known directory among [begin, end) that the device could not
    /// read (they read as zeros, so no entry of them is found) with the volume.
    void noteUnreadableDirectory(uint64_t begin, uint64_t end);
    /// True once the volume holds MaxObjects objects; the candidates are then dropped, so the
    /// scan of this volume ends. The first time, says so in the log.
    bool objectLimitReached();

    uint32_t FSectorsPerCluster = 0;
    uint64_t FVolumeSectors = 0;
    Utils::ExtentSet FPendingSectors;
    Utils::ExtentSet FVisitedSectors;
    uint32_t FLoadedFATs = 0;
    /// Scratch for chains followed in the table.
    std::vector<uint32_t> FChain;

private:
    bool FLimitLogged = false;
};

}  // namespace FileSystems
