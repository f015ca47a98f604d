#pragma once
// Recognises the first sector of a FAT32 allocation table, measures the copy (up to the next
// copy's first sector or the first sector that breaks the entry rules, at most
// TableLimits::MaxMeasuredSectors), rejects copies too short for a FAT32 volume (fewer than 512
// sectors) and counts the copies that follow and pass the chain check. Owns an entry window, so
// one object serves one thread at a time.

#include "FileSystems/Analyzer.h"
#include "FileSystems/FATEntryCache.h"

namespace FileSystems
{

class AnalyzerFAT32Table : public Analyzer
{
public:
    /// A ComponentFAT32Table, also with a copy count of 0 (then its SectorRange is empty), or
    /// null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;

private:
    FATEntryCache FCache;
};

}  // namespace FileSystems
