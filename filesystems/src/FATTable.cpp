#include "FileSystems/FATTable.h"

#include "FileSystems/Analyzer.h"
#include "FileSystems/FATTableLimits.h"
#include "Log/Log.h"

#include <algorithm>

namespace FileSystems
{

namespace
{


}  // namespace

FATTable::FATTable(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex)
    : Utils::DataViewDelegate(scanner), FInfo(info), FCopyIndex(copyIndex)
{
    const uint64_t copySectors = info.LengthOfFAT / SectorBytes;
    // Hostile geometry: a copy beyond 2^64 bytes simply lies outside the view.
    uint64_t first = 0;
    if (__builtin_mul_overflow(uint64_t(copyIndex), copySectors, &first) ||
        __builtin_add_overflow(first, info.OffsetOfFirstFAT / SectorBytes, &first))
        return;
    FFirstSector = first;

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
        if (FSectorCount && getData(FFirstSector * SectorBytes, SectorBytes)) {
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
    clusters.clear();
    const uint64_t blockSize = std::max<uint64_t>(FInfo.BlockSize, 1);
    const uint64_t expected = byteLength / blockSize + (byteLength % blockSize != 0);
    const uint64_t limit = FInfo.BlockCount + 2;

    if (first < 2 || first >= limit) {
        status = csBadLink;
        lengthStatus = clShort;
        return true;
    }

    FSeen.clear();
    uint32_t c = first;
    for (;;) {
        if (!FSeen.insert(c).second) {
            status = csLoop;
            break;
        }
        clusters.push_back(c);
        c = nextCluster(c);
        if (isEndOfChain(c)) {
            status = csEndOfChain;
            break;
        }
        if (c == 0) {
            if (clusters.size() == 1) {
                // A freed chain: the run after the first cluster, as far as it is free and
                // the length needs it.
                status = csFreeAfterFirst;
                for (uint64_t next = uint64_t(first) + 1;
                     next < limit && clusters.size() < expected + 1 && nextCluster(uint32_t(next)) == 0;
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
