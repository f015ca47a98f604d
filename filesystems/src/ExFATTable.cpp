#include "FileSystems/ExFATTable.h"

#include "FileSystems/Analyzer.h"
#include "FileSystems/FATEntryCache.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"

#include <algorithm>

namespace FileSystems
{

namespace
{


}  // namespace

ExFATTable::ExFATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex)
    : Utils::DataViewDelegate(scanner), FInfo(info), FCopyIndex(copyIndex)
{
    const uint64_t copySectors = info.LengthOfFAT / SectorBytes;
    uint64_t first = 0;
    if (__builtin_mul_overflow(uint64_t(copyIndex), copySectors, &first) ||
        __builtin_add_overflow(first, info.OffsetOfFirstFAT / SectorBytes, &first))
        return;
    FFirstSector = first;
    // Entries 0 and 1 are reserved; the clusters are 2 .. BlockCount + 1.
    const uint64_t neededEntries = std::min<uint64_t>(info.BlockCount, UINT32_MAX) + 2;
    const uint64_t neededSectors = (neededEntries + TableEntriesPerSector - 1) / TableEntriesPerSector;
    FSectorCount = uint32_t(std::min<uint64_t>({copySectors, neededSectors, UINT32_MAX / TableEntriesPerSector}));

    uint64_t plausible = 0, implausible = 0;
    if (FSectorCount && getData(FFirstSector * SectorBytes, SectorBytes)) {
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
    FWindowStart = cluster / WindowAlignment * WindowAlignment;
    const uint64_t entryCount = uint64_t(FSectorCount) * TableEntriesPerSector;
    const uint64_t end = std::min<uint64_t>(FWindowStart + WindowEntries, entryCount);
    for (uint64_t n = FWindowStart; n < end; n += TableEntriesPerSector) {
        const uint8_t* sector = getData((FFirstSector + n / TableEntriesPerSector) * SectorBytes, SectorBytes);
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
    return cluster >= FWindowStart && index < FWindow.size() ? FWindow[index] : 0;
}

bool ExFATTable::followChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                             EChainStatus& status, EChainLength& lengthStatus, uint64_t maxClusters)
{
    clusters.clear();
    const uint64_t blockSize = std::max<uint64_t>(FInfo.BlockSize, 1);
    const uint64_t expected = byteLength / blockSize + (byteLength % blockSize != 0);
    const uint64_t limit = FInfo.BlockCount + 2;

    if (first < 2 || first >= limit || maxClusters == 0) {
        status = csBadLink;
        lengthStatus = clShort;
        return true;
    }

    FSeen.clear();
    uint32_t c = first;
    for (;;) {
        if (clusters.size() >= maxClusters) {
            status = csBadLink;
            break;
        }
        if (!FSeen.insert(c).second) {
            status = csLoop;
            break;
        }
        clusters.push_back(c);
        c = nextCluster(c);
        if (c == EndOfChain) {
            status = csEndOfChain;
            break;
        }
        if (c == 0) {
            if (clusters.size() == 1) {
                // A freed chain, or clusters that follow one another without FAT entries:
                // the free run after the first cluster, as far as the length needs it.
                status = csFreeAfterFirst;
                for (uint64_t next = uint64_t(first) + 1;
                     next < limit && clusters.size() < expected + 1 && clusters.size() < maxClusters &&
                     nextCluster(uint32_t(next)) == 0;
                     ++next)
                    clusters.push_back(uint32_t(next));
            } else {
                status = csFreeLater;
            }
            break;
        }
        if (c < 2 || c >= limit) {
            status = csBadLink;
            break;
        }
    }
    FSeen.clear();

    const uint64_t n = clusters.size();
    lengthStatus = n == expected ? clExact : n < expected ? clShort : clLong;
    return true;
}

}  // namespace FileSystems
