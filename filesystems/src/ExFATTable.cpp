/*
 * Reads one copy of an exFAT allocation table and follows cluster chains through it. The
 * constructor works out how many sectors of the copy matter and sets FValid by weighing plausible
 * against implausible entries. followChain() hands nextCluster() to the shared chain walker, and
 * nextCluster() answers from a window of entries that loadWindow() replaces when the cluster lies
 * outside it. A cluster without a readable entry gives 0.
 */
#include "FileSystems/ExFATTable.h"

#include "Analyzers/SectorAccess.h"
#include "ClusterChains.h"
#include "FileSystems/Analyzer.h"
#include "FileSystems/FATEntryCache.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"

#include <algorithm>

namespace FileSystems
{

ExFATTable::ExFATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex)
    : Utils::DataViewDelegate(scanner), FInfo(info), FCopyIndex(copyIndex)
{
    if (!Detail::fatCopyFirstSector(info, copyIndex, FFirstSector))
        return;
    const uint64_t copySectors = info.LengthOfFAT / SectorBytes;
    // Entries 0 and 1 are reserved; the clusters are 2 .. BlockCount + 1.
    const uint64_t neededEntries = std::min<uint64_t>(info.BlockCount, UINT32_MAX) + 2;
    const uint64_t neededSectors = (neededEntries + TableEntriesPerSector - 1) / TableEntriesPerSector;
    // The 32-bit cap keeps every entry number below 2^32. With 128 entries a sector, 1000 clusters
    // need 1002 entries and thus 8 sectors.
    FSectorCount = uint32_t(std::min<uint64_t>({copySectors, neededSectors, UINT32_MAX / TableEntriesPerSector}));

    uint64_t plausible = 0, implausible = 0;
    if (FSectorCount && Detail::readSector(*this, FFirstSector)) {
        FATEntryCache check;
        check.evaluateExFATEntries(*this, FFirstSector, FSectorCount, plausible, implausible);
        FValid = plausible >= PlausibilityFactor * implausible;
    }
    KX_LOG_THIS(Log::llDebug) << "FAT copy " << copyIndex << Log::kv("FirstSector", FFirstSector)
                              << Log::kv("Sectors", FSectorCount) << Log::kv("Plausible", plausible)
                              << Log::kv("Implausible", implausible) << Log::kv("Valid", FValid);
}

void ExFATTable::loadWindow(uint32_t cluster)
{
    FWindow.clear();
    // Rounding down also loads entries before the cluster, so short backward links can stay in the
    // window. The alignment must be a multiple of TableEntriesPerSector, because whole sectors are
    // pushed and FWindow[0] has to be entry FWindowStart.
    FWindowStart = cluster / WindowAlignment * WindowAlignment;
    const uint64_t entryCount = uint64_t(FSectorCount) * TableEntriesPerSector;
    const uint64_t end = std::min<uint64_t>(FWindowStart + WindowEntries, entryCount);
    for (uint64_t n = FWindowStart; n < end; n += TableEntriesPerSector) {
        uint64_t index = 0;
        const uint8_t* sector = Detail::addChecked(FFirstSector, n / TableEntriesPerSector, index)
                                    ? Detail::readSector(*this, index)
                                    : nullptr;
        if (!sector)
            break;  // the window holds what was readable
        for (uint32_t i = 0; i < TableEntriesPerSector; ++i)
            FWindow.push_back(Utils::fromLittleEndian32(sector + 4 * i));
    }
}

uint32_t ExFATTable::nextCluster(uint32_t cluster)
{
    if (cluster >= uint64_t(FSectorCount) * TableEntriesPerSector)
        return 0;
    if (cluster < FWindowStart || cluster - FWindowStart >= FWindow.size())
        loadWindow(cluster);
    const uint64_t index = cluster - FWindowStart;
    // The load may have stopped at an unreadable sector before this cluster, so the range is
    // tested again.
    return cluster >= FWindowStart && index < FWindow.size() ? FWindow[index] : 0;
}

// The result is always true; how the chain ended is reported through status and lengthStatus.
bool ExFATTable::followChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                             EChainStatus& status, EChainLength& lengthStatus, uint64_t maxClusters)
{
    Detail::followClusterChain(
        first, clusters, byteLength, FInfo.BlockCount, FInfo.BlockSize, maxClusters,
        [this](uint32_t cluster) { return nextCluster(cluster); },
        [](uint32_t value) { return value == EndOfChain; }, FSeen, status, lengthStatus);
    return true;
}

}  // namespace FileSystems
