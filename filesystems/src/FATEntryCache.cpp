/*
 * Looks up 32-bit FAT entries through a window of consecutive entries, so that neighbouring
 * lookups need no new read, and rates a whole table with these lookups. entry() calls refill()
 * when the table or the index does not match the window. The two evaluate methods clear the
 * window, cut the table to what the view holds and then read through entry(), one rating chains
 * and the other single values. An entry that cannot be read is answered as 0.
 */
#include "FileSystems/FATEntryCache.h"

#include "FileSystems/Analyzer.h"
#include "Analyzers/SectorAccess.h"
#include "ChainCheck.h"
#include "Utils/ByteOrder.h"

#include <algorithm>

namespace FileSystems
{

namespace
{


/// sectorCount lowered to the sectors the view holds from first on.
uint32_t presentSectors(Utils::DataView& view, uint64_t first, uint32_t sectorCount)
{
    // Without this cut, entries beyond the view would be answered as 0 and rated like free ones.
    const uint64_t viewSectors = view.size() / SectorBytes;
    if (first >= viewSectors)
        return 0;
    return uint32_t(std::min<uint64_t>(sectorCount, viewSectors - first));
}

}  // namespace

// A window is recognised by the address of its view and its first sector, so contents that changed
// under the same address need this call.
void FATEntryCache::clear()
{
    FView = nullptr;
    FFirstSector = 0;
    FWindowStart = 0;
    FEntries.clear();
}

uint32_t FATEntryCache::entry(Utils::DataView& view, uint64_t first, uint32_t sectorCount,
                              uint32_t index)
{
    const uint64_t count = uint64_t(sectorCount) * TableEntriesPerSector;
    if (index >= count)
        return 0;
    const bool sameTable = FView == &view && FFirstSector == first;
    if (!sameTable || index < FWindowStart || index - FWindowStart >= FEntries.size())
        refill(view, first, count, index);
    if (index < FWindowStart || index - FWindowStart >= FEntries.size())
        return 0;
    return FEntries[index - FWindowStart];
}

void FATEntryCache::refill(Utils::DataView& view, uint64_t first, uint64_t count, uint32_t index)
{
    uint64_t start = index;
    uint64_t end = uint64_t(index) + WindowEntries;
    // Near the end the window is moved back to stay full: with 1000 entries a window and 1500 in
    // the table, index 900 loads 500 to 1499.
    if (end > count) {
        end = count;
        start = count < WindowEntries ? 0 : count - WindowEntries;
    }
    FView = &view;
    FFirstSector = first;
    FWindowStart = uint32_t(start);
    FEntries.clear();
    uint64_t i = start;
    while (i < end) {
        uint64_t sector;
        const uint8_t* data = nullptr;
        if (Detail::addChecked(first, i / TableEntriesPerSector, sector))
            data = Detail::readSector(view, sector);
        if (!data)
            return;
        // The start need not be on a sector boundary: with 128 entries a sector, start 100 takes
        // entries 100 to 127 from the first sector.
        const uint64_t sectorEnd = std::min<uint64_t>(end, (i / TableEntriesPerSector + 1) * TableEntriesPerSector);
        for (; i < sectorEnd; ++i)
            FEntries.push_back(Utils::fromLittleEndian32(data + 4 * (i % TableEntriesPerSector)));
    }
}

void FATEntryCache::evaluateFAT32Chains(Utils::DataView& view, uint64_t first,
                                        uint32_t sectorCount, uint32_t& wellFormed,
                                        uint32_t& faults)
{
    clear();
    sectorCount = presentSectors(view, first, sectorCount);
    const uint64_t count = std::min<uint64_t>(uint64_t(sectorCount) * TableEntriesPerSector, UINT32_MAX);
    Detail::evaluateChains(
        count, [&](uint64_t i) { return uint64_t(entry(view, first, sectorCount, uint32_t(i))); },
        [](uint64_t v) { return v >= 0x0FFFFFF8 && v <= 0x0FFFFFFF; }, wellFormed, faults,
        MaxFAT32Chains);
}

void FATEntryCache::evaluateExFATEntries(Utils::DataView& view, uint64_t first,
                                         uint32_t sectorCount, uint64_t& plausible,
                                         uint64_t& implausible)
{
    clear();
    plausible = 0;
    implausible = 0;
    sectorCount = presentSectors(view, first, sectorCount);
    const uint64_t count = std::min<uint64_t>(uint64_t(sectorCount) * TableEntriesPerSector, UINT32_MAX);
    for (uint64_t i = 2; i < count; ++i) {
        const uint32_t e = entry(view, first, sectorCount, uint32_t(i));
        if (e == 0 || e == 0xFFFFFFFF || (e >= 2 && e <= count + 2))
            ++plausible;
        else
            ++implausible;
    }
}

}  // namespace FileSystems
