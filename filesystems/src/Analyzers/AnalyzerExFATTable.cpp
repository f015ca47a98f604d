/*
 * Recognises an exFAT table from its first sector, measures how long that copy runs, then counts
 * the equally long copies from there on that pass the chain check. The result records start,
 * length and count.
 */
#include "FileSystems/AnalyzerExFATTable.h"

#include "Analyzers/FAT32XTableRecognition.h"
#include "FileSystems/ComponentExFATTable.h"
#include "FileSystems/FATTables.h"

namespace FileSystems
{

std::unique_ptr<Component> AnalyzerExFATTable::analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                       Utils::DataView& view)
{
    if (!isExFATTableStart(sector))
        return nullptr;
    const uint64_t span = Detail::measureCopy(view, sectorIndex, isExFATTableStart,
                                              isExFATTableContinuation,
                                              TableLimits::ExFATZeroRunSectors);
    // Counting starts with the copy at sectorIndex itself, so 0 means that copy did not pass.
    const uint32_t copies =
        Detail::countCopies(view, sectorIndex, span, isExFATTableStart, [&](uint64_t first) {
            uint64_t plausible, implausible;
            FCache.evaluateExFATEntries(view, first, uint32_t(span), plausible, implausible);
            return chainCheckPasses(plausible, implausible);
        });
    FCache.clear();
    return std::make_unique<ComponentExFATTable>(sectorIndex, uint32_t(span), copies);
}

}  // namespace FileSystems
