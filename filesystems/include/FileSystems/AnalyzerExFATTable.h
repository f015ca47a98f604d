#pragma once
// Recognises the first sector of an exFAT allocation table, measures the copy like the FAT32
// recogniser (same bound; a run of TableLimits::ExFATZeroRunSectors zero sectors also ends it)
// and counts the copies whose entries pass the exFAT entry check. Owns an entry window, so one
// object serves one thread at a time.

#include "FileSystems/Analyzer.h"
#include "FileSystems/FATEntryCache.h"

namespace FileSystems
{

class AnalyzerExFATTable : public Analyzer
{
public:
    /// A ComponentExFATTable, also with a copy count of 0, or null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;

private:
    FATEntryCache FCache;
};

}  // namespace FileSystems
