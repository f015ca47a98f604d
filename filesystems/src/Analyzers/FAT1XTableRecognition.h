#pragma once
// The procedure the FAT12 and FAT16 table recognisers share: first-sector test, read of the
// copy, chain check, then the copies of the same length that follow directly.

#include "Analyzers/SectorAccess.h"
#include "FileSystems/FATTableLimits.h"
#include "FileSystems/FATTables.h"

#include <memory>

namespace FileSystems::Detail
{

/// What distinguishes the FAT12 and FAT16 recognisers; the procedure is the same.
struct FAT1XKind
{
    bool (*FIsStart)(const uint8_t*);
    bool (*FRead)(Utils::DataView&, uint64_t, uint32_t, FAT16EntryList&);
    void (*FEvaluate)(const FAT16EntryList&, uint32_t&, uint32_t&);
    uint32_t FMaxSectors;
    uint32_t FEntryBits;
};

inline bool chainsPass(const FAT1XKind& kind, const FAT16EntryList& entries)
{
    uint32_t wellFormed, faults;
    kind.FEvaluate(entries, wellFormed, faults);
    return chainCheckPasses(wellFormed, faults);
}

/// The copy's bytes rounded up to whole sectors.
inline uint32_t spanOf(const FAT1XKind& kind, const FAT16EntryList& entries)
{
    return uint32_t((uint64_t(entries.size()) * kind.FEntryBits / 8 + SectorBytes - 1) / SectorBytes);
}

template <class TableComponent>
std::unique_ptr<Component> analyzeFAT1X(const FAT1XKind& kind, const uint8_t* sector,
                                        uint64_t sectorIndex, Utils::DataView& view)
{
    if (!kind.FIsStart(sector))
        return nullptr;
    FAT16EntryList entries;
    if (!kind.FRead(view, sectorIndex, kind.FMaxSectors, entries) || !chainsPass(kind, entries))
        return nullptr;
    const uint32_t span = spanOf(kind, entries);
    auto table = std::make_unique<TableComponent>(sectorIndex, span);
    for (;;) {
        table->addCopy(entries);
        if (table->copyCount() >= TableLimits::MaxCopies)
            break;
        uint64_t next;
        if (!Detail::addChecked(sectorIndex, uint64_t(table->copyCount()) * span, next))
            break;
        const uint8_t* data = Detail::readSector(view, next);
        if (!data || !kind.FIsStart(data))
            break;
        if (!kind.FRead(view, next, span, entries) || !chainsPass(kind, entries) ||
            spanOf(kind, entries) != span)
            break;
    }
    return table;
}

inline const FAT1XKind FAT12Kind{isFAT12TableStart, readFAT12Table, evaluateFAT12Chains,
                          TableLimits::MaxFAT12Sectors, 12};
inline const FAT1XKind FAT16Kind{isFAT16TableStart, readFAT16Table, evaluateFAT16Chains,
                          TableLimits::MaxFAT16Sectors, 16};

}  // namespace FileSystems::Detail
