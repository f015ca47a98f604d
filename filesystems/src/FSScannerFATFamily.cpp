/*
 * Common ground for scanning FAT and exFAT volumes: it turns cluster numbers into sectors of the
 * volume view and back, keeps the pending and visited sectors, and gathers a deleted file's
 * extents from free clusters. setGeometry has to succeed first, because the conversions and volume
 * limits rest on FSectorsPerCluster and FVolumeSectors. Sectors leave FPendingSectors as
 * markVisited records them, and reaching the object limit empties that set, which ends the scan.
 */
#include "FileSystems/FSScannerFATFamily.h"

#include "ClusterChains.h"
#include "FreeClusterRuns.h"
#include "FileSystems/Analyzer.h"
#include "FileSystems/VolumeImpl.h"
#include "Log/Log.h"

#include <algorithm>

namespace FileSystems
{

FSScannerFATFamily::FSScannerFATFamily(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                                       const FileSystemInfo& info)
    : FSScanner(options, volumeView, info)
{
}

FSScannerFATFamily::~FSScannerFATFamily() = default;

// The geometry from setGeometry stays; clearing FLimitLogged lets the next scan log its own
// warning once.
void FSScannerFATFamily::resetScan()
{
    FPosition = 0;
    FPendingSectors.clear();
    FVisitedSectors.clear();
    FLoadedFATs = 0;
    FLimitLogged = false;
}

bool FSScannerFATFamily::setGeometry()
{
    // A block size below one sector gives 0 here; the conversions then answer that there is no
    // sector or cluster instead of dividing by it.
    FSectorsPerCluster = FFileSystemInfo.BlockSize / SectorBytes64;
    if (FSectorsPerCluster == 0)
        return false;
    FVolumeSectors = size() / SectorBytes64;
    return true;
}

bool FSScannerFATFamily::addOptionCandidates()
{
    // Sweep ranges win over the data area when both options are set; false means that neither
    // option applied.
    if (option(vaoSweepRanges)) {
        for (const Utils::Extent& range : FFileSystemInfo.SR)
            FPendingSectors.add(range.begin(), std::min(range.end(), FVolumeSectors));
        return true;
    }
    if (option(vaoDataArea)) {
        FPendingSectors.add(FFileSystemInfo.RelativeDataSector, FVolumeSectors);
        return true;
    }
    return false;
}

bool FSScannerFATFamily::gatherFreeClusters(const Detail::FreeClusterRuns& freeRuns, uint32_t firstCluster,
                                            uint64_t size, Utils::ExtentSet& extents) const
{
    const uint64_t clusterBytes = uint64_t(FSectorsPerCluster) * SectorBytes64;
    const uint64_t volumeBytes = FVolumeSectors * SectorBytes64;
    uint64_t left = size;
    // Walks upward through the free runs until the size is met, the run limit is reached or the
    // volume ends.
    freeRuns.forEachFrom(firstCluster, [&](uint64_t begin, uint64_t end) {
        if (left == 0)
            return false;
        const uint64_t sector = clusterToSector(begin);
        if (sector == NoSector || sector >= FVolumeSectors)
            return false;
        const uint64_t offset = sector * SectorBytes64;
        if (extents.count() >= MaxDeletedFileRuns && extents.back().end() != offset)
            return false;
        // Clusters whose first sector lies inside the volume; the last of them may hold only
        // part of a cluster there.
        const uint64_t inVolume = (FVolumeSectors - sector + FSectorsPerCluster - 1) / FSectorsPerCluster;
        // With 20 sectors left and 8 per cluster, inVolume is 3; a run of 5 clusters then gives at
        // most 20 sectors, not 24, because take is also held to the bytes before the volume's end.
        const uint64_t clusters = std::min(end - begin, inVolume);
        const uint64_t take = std::min({left, clusters * clusterBytes, volumeBytes - offset});
        extents.append(offset, offset + take);
        left -= take;
        return clusters == end - begin;
    });
    // The free runs are known only as far as the device goes: bytes still wanted when they
    // reach its end may lie beyond it.
    return left != 0 && deviceEndsInVolume() && !extents.isEmpty() && extents.back().end() >= volumeBytes;
}

uint64_t FSScannerFATFamily::clusterLimitInView() const
{
    const uint64_t dataSector = FFileSystemInfo.RelativeDataSector;
    if (FSectorsPerCluster == 0 || FVolumeSectors <= dataSector)
        return 2;
    // One past the last cluster that starts in the view: data at sector 100, 120 sectors and 8 per
    // cluster give 19 / 8 + 1 = 3 clusters, so the limit is 5.
    const uint64_t inView = (FVolumeSectors - dataSector - 1) / FSectorsPerCluster + 1;
    return std::min(uint64_t(FFileSystemInfo.BlockCount), inView) + 2;
}

uint64_t FSScannerFATFamily::clusterToSector(uint64_t cluster) const
{
    // Cluster numbers start at 2, which is tested before it is subtracted. With data at sector 100
    // and 8 sectors per cluster, cluster 5 is sector 124.
    if (cluster < 2 || cluster - 2 >= FFileSystemInfo.BlockCount || FSectorsPerCluster == 0)
        return NoSector;
    uint64_t sector = 0;
    if (__builtin_mul_overflow(cluster - 2, uint64_t(FSectorsPerCluster), &sector) ||
        __builtin_add_overflow(sector, FFileSystemInfo.RelativeDataSector, &sector))
        return NoSector;
    return sector;
}

uint32_t FSScannerFATFamily::sectorToCluster(uint64_t sector) const
{
    const uint64_t data = FFileSystemInfo.RelativeDataSector;
    // Only a cluster's first sector has an answer: with the same numbers 124 gives 5, but 125
    // gives NoCluster.
    if (FSectorsPerCluster == 0 || sector < data || (sector - data) % FSectorsPerCluster != 0)
        return NoCluster;
    const uint64_t cluster = (sector - data) / FSectorsPerCluster + 2;
    return cluster < NoCluster ? uint32_t(cluster) : NoCluster;
}

uint64_t FSScannerFATFamily::fatCopySectors() const { return FFileSystemInfo.LengthOfFAT / SectorBytes64; }

uint64_t FSScannerFATFamily::fatCopyStart(uint32_t copy) const
{
    uint64_t start = NoSector;
    return Detail::fatCopyFirstSector(FFileSystemInfo, copy, start) ? start : NoSector;
}

bool FSScannerFATFamily::moreFATCopies() const
{
    return FLoadedFATs < FFileSystemInfo.NumberOfFATs && fatCopySectors() != 0;
}

void FSScannerFATFamily::removePending(uint64_t begin, uint64_t end)
{
    const Utils::Extent cut(begin, end);
    if (!cut.isEmpty() && !FPendingSectors.isEmpty())
        FPendingSectors.subtractAt(FPendingSectors.indexOf(begin), cut);
}

void FSScannerFATFamily::markVisited(uint64_t begin, uint64_t end)
{
    removePending(begin, end);
    FVisitedSectors.add(begin, end);
}

void FSScannerFATFamily::noteUnreadableDirectory(uint64_t begin, uint64_t end)
{
    if (!FVolume || begin >= end || begin > UINT64_MAX / SectorBytes64 || end > UINT64_MAX / SectorBytes64)
        return;
    // Goes sector by sector so that readable sectors inside the range are not noted.
    for (uint64_t sector = begin; sector < end; ++sector)
        if (isUnreadable(sector * SectorBytes64, SectorBytes64))
            FVolume->noteUnreadableDirectorySectors(sector, sector + 1);
}

bool FSScannerFATFamily::objectLimitReached()
{
    // FVolume must exist by now, as it is used without a test.
    const int64_t objects = int64_t(FVolume->directoryCount()) + FVolume->fileCount();
    if (objects < MaxObjects)
        return false;
    if (!FLimitLogged) {
        FLimitLogged = true;
        KX_LOG_THIS(Log::llWarning) << "Object limit reached; the rest of the volume is not read"
                                    << Log::kv("Objects", objects);
    }
    // Nothing further is examined: the scan of this volume ends here.
    FPendingSectors.clear();
    return true;
}

}  // namespace FileSystems
