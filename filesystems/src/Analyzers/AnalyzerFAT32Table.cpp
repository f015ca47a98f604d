/*
 * Recognises a FAT32 table: tests the first sector, measures the copy, refuses one too short for
 * FAT32 and counts the copies whose cluster chains pass. The length is settled first because
 * further copies are looked for at multiples of it.
 */
#include "FileSystems/AnalyzerFAT32Table.h"

#include "Analyzers/FAT32XTableRecognition.h"
#include "FileSystems/ComponentFAT32Table.h"
#include "FileSystems/FATTables.h"

namespace FileSystems
{

namespace
{

/// A copy with fewer entries than this (fewer than 512 sectors) cannot hold the clusters of a
/// FAT32 volume.
constexpr uint64_t MinFAT32Entries = 65518;

}  // namespace

std::unique_ptr<Component> AnalyzerFAT32Table::analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                       Utils::DataView& view)
{
    if (!isFAT32TableStart(sector))
        return nullptr;
    const uint64_t span =
        Detail::measureCopy(view, sectorIndex, isFAT32TableStart, isFAT32TableContinuation);
    // A sector holds 128 four-byte entries: 511 sectors give 65408 and are refused, 512 give 65536
    // and pass.
    if (span * 128 < MinFAT32Entries)
        return nullptr;
    const uint32_t copies =
        Detail::countCopies(view, sectorIndex, span, isFAT32TableStart, [&](uint64_t first) {
            uint32_t wellFormed, faults;
            FCache.evaluateFAT32Chains(view, first, uint32_t(span), wellFormed, faults);
            return chainCheckPasses(wellFormed, faults);
        });
    FCache.clear();
    return std::make_unique<ComponentFAT32Table>(sectorIndex, uint32_t(span), copies);
}

}  // namespace FileSystems
