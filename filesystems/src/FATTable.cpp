/*
 * Gives access to one FAT copy for FAT12, FAT16 and FAT32 and follows cluster chains in it. The
 * constructor reads FAT12 and FAT16 tables into FEntries, while FAT32 entries come through FCache
 * as they are asked for; a chain check decides FValid. Reads made through this object pass
 * getData(), which lets FRepair fill unreadable sectors from the other copies. nextCluster() notes
 * in FReadLostEntry when it met an entry that no copy could supply.
 */
#include "FileSystems/FATTable.h"

#include "Analyzers/SectorAccess.h"
#include "ClusterChains.h"
#include "FileSystems/Analyzer.h"
#include "FileSystems/FATTableLimits.h"
#include "Log/Log.h"

#include <algorithm>

namespace FileSystems
{

namespace
{

/// The first sector of the copy; all ones when the hostile geometry puts it beyond 2^64
/// sectors (the copy then lies outside every view).
uint64_t copyStart(const FileSystemInfo& info, uint32_t copyIndex)
{
    uint64_t first = UINT64_MAX;
    return Detail::fatCopyFirstSector(info, copyIndex, first) ? first : UINT64_MAX;
}

}  // namespace

FATTable::FATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex)
    : Utils::DataViewDelegate(scanner), FInfo(info), FCopyIndex(copyIndex),
      FRepair(info, copyIndex, copyStart(info, copyIndex), info.LengthOfFAT / SectorBytes)
{
    if (!Detail::fatCopyFirstSector(info, copyIndex, FFirstSector))
        return;
    const uint64_t copySectors = info.LengthOfFAT / SectorBytes;

    uint32_t good = 0, bad = 0;
    switch (info.FileSystem) {
    case fsFAT12:
        FEndOfChain = 0xFF0;
        FEntryMask = 0xFFF;
        FSectorCount = uint32_t(std::min<uint64_t>(copySectors, TableLimits::MaxFAT12Sectors));
        // Reading through *this runs getData() and so the repair, for which FRepair must already
        // be built, as the initialiser list ensures.
        if (FSectorCount && readFAT12Table(*this, FFirstSector, FSectorCount, FEntries))
            evaluateFAT12Chains(FEntries, good, bad);
        break;
    case fsFAT16:
        FEndOfChain = 0xFFF8;
        FEntryMask = 0xFFFF;
        FSectorCount = uint32_t(std::min<uint64_t>(copySectors, TableLimits::MaxFAT16Sectors));
        if (FSectorCount && readFAT16Table(*this, FFirstSector, FSectorCount, FEntries))
            evaluateFAT16Chains(FEntries, good, bad);
        break;
    case fsFAT32:
        FEndOfChain = 0x0FFFFFF8;
        FEntryMask = 0x0FFFFFFF;
        FSectorCount = uint32_t(std::min<uint64_t>(copySectors, TableLimits::MaxMeasuredSectors));
        if (FSectorCount && Detail::readSector(*this, FFirstSector)) {
            FCache.evaluateFAT32Chains(*this, FFirstSector, FSectorCount, good, bad);
            FValid = chainCheckPasses(good, bad);
            FCache.clear();
        }
        break;
    default:
        break;
    }
    if (info.FileSystem == fsFAT12 || info.FileSystem == fsFAT16) {
        FValid = !FEntries.empty() && chainCheckPasses(good, bad);
        // With no entries nextCluster() answers 0 for any cluster, as it does for a FAT32 copy
        // that is not valid.
        if (!FValid)
            FEntries.clear();
    }
    KX_LOG_THIS(Log::llDebug) << "FAT copy " << copyIndex << Log::kv("FirstSector", FFirstSector)
                              << Log::kv("Sectors", FSectorCount) << Log::kv("Chains", good)
                              << Log::kv("Defects", bad) << Log::kv("Valid", FValid);
}

const uint8_t* FATTable::getData(uint64_t offset, uint32_t length)
{
    // The repair works on *FView, not on this object, so reading another copy does not come back
    // into this method.
    const uint8_t* data = DataViewDelegate::getData(offset, length);
    return data ? FRepair.repair(*FView, offset, length, data) : nullptr;
}

uint64_t FATTable::entryOffset(uint32_t cluster) const
{
    switch (FInfo.FileSystem) {
    // Two FAT12 entries share three bytes, so the division rounds odd ones down: cluster 3 starts
    // in byte 4.
    case fsFAT12: return uint64_t(cluster) * 3 / 2;
    case fsFAT16: return uint64_t(cluster) * 2;
    default: return uint64_t(cluster) * 4;
    }
}

uint32_t FATTable::nextCluster(uint32_t cluster)
{
    uint32_t value = 0;
    if (FInfo.FileSystem == fsFAT32)
        value = FValid ? FCache.entry(*this, FFirstSector, FSectorCount, cluster) : 0;
    else
        value = cluster < FEntries.size() ? FEntries[cluster] : 0;
    // A FAT12 entry may straddle two sectors: both count.
    const uint64_t at = entryOffset(cluster);
    // Must follow the lookup, since a sector is known as lost only after it was read. With
    // 512-byte sectors, FAT12 cluster 341 starts in byte 511 and ends in byte 512, in the next
    // sector.
    if (FRepair.isLost(at) || (FInfo.FileSystem == fsFAT12 && FRepair.isLost(at + 1)))
        FReadLostEntry = true;
    return value;
}

bool FATTable::followChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                           EChainStatus& status, EChainLength& lengthStatus)
{
    // UINT64_MAX sets no limit of its own on the number of clusters; the outcome is in status and
    // lengthStatus, as the result is always true.
    Detail::followClusterChain(
        first, clusters, byteLength, FInfo.BlockCount, FInfo.BlockSize, UINT64_MAX,
        [this](uint32_t cluster) { return nextCluster(cluster); },
        [this](uint32_t value) { return isEndOfChain(value); }, FSeen, status, lengthStatus);
    return true;
}

}  // namespace FileSystems
