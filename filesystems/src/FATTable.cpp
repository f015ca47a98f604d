#include "FileSystems/FATTable.h"

#include "Analyzers/SectorAccess.h"
#include "ClusterChains.h"
#include "FileSystems/Analyzer.h"
#include "FileSystems/FATTableLimits.h"
#include "Log/Log.h"

#include <algorithm>

namespace FileSystems
{

FATTable::FATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex)
    : Utils::DataViewDelegate(scanner), FInfo(info), FCopyIndex(copyIndex)
{
    // Hostile geometry: a copy beyond 2^64 sectors simply lies outside the view.
    if (!Detail::fatCopyFirstSector(info, copyIndex, FFirstSector))
        return;
    const uint64_t copySectors = info.LengthOfFAT / SectorBytes;

    uint32_t good = 0, bad = 0;
    switch (info.FileSystem) {
    case fsFAT12:
        FEndOfChain = 0xFF0;
        FEntryMask = 0xFFF;
        FSectorCount = uint32_t(std::min<uint64_t>(copySectors, TableLimits::MaxFAT12Sectors));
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
        if (!FValid)
            FEntries.clear();
    }
    KX_LOG_THIS(Log::llDebug) << "FAT copy " << copyIndex << Log::kv("FirstSector", FFirstSector)
                              << Log::kv("Sectors", FSectorCount) << Log::kv("Chains", good)
                              << Log::kv("Defects", bad) << Log::kv("Valid", FValid);
}

uint32_t FATTable::nextCluster(uint32_t cluster)
{
    if (FInfo.FileSystem == fsFAT32)
        return FValid ? FCache.entry(*this, FFirstSector, FSectorCount, cluster) : 0;
    return cluster < FEntries.size() ? FEntries[cluster] : 0;
}

bool FATTable::followChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                           EChainStatus& status, EChainLength& lengthStatus)
{
    Detail::followClusterChain(
        first, clusters, byteLength, FInfo.BlockCount, FInfo.BlockSize, UINT64_MAX,
        [this](uint32_t cluster) { return nextCluster(cluster); },
        [this](uint32_t value) { return isEndOfChain(value); }, FSeen, status, lengthStatus);
    return true;
}

}  // namespace FileSystems
