#pragma once
// A window of up to 512 consecutive 32-bit entries of a FAT32 or exFAT table, so that a table
// is read a few sectors at a time instead of being loaded whole. Also the FAT32 chain check
// and the exFAT entry check, which read through the window.

#include <cstdint>
#include <vector>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

class FATEntryCache
{
public:
    static constexpr uint32_t WindowEntries = 512;
    /// The FAT32 chain check ends once this many chains are recorded.
    static constexpr uint64_t MaxFAT32Chains = 65536;

    /// Entry index of the table of sectorCount sectors starting at sector first, as stored (no
    /// masking); 0 when the index lies outside the table or its sector cannot be read.
    uint32_t entry(Utils::DataView& view, uint64_t first, uint32_t sectorCount, uint32_t index);

    /// The FAT32 chain check (see FileSystems/FATTables.h) over entries 2 to sectorCount x 128
    /// - 1. Sectors the view does not hold are not counted, so a sector count from disk cannot
    /// make the check allocate more than the table the view really holds.
    void evaluateFAT32Chains(Utils::DataView& view, uint64_t first, uint32_t sectorCount,
                             uint32_t& wellFormed, uint32_t& faults);
    /// The exFAT entry check over entries 2 to N - 1 (N = sectorCount x 128): plausible are 0,
    /// 0xFFFFFFFF and 2 to N + 2; everything else is implausible.
    void evaluateExFATEntries(Utils::DataView& view, uint64_t first, uint32_t sectorCount,
                              uint64_t& plausible, uint64_t& implausible);

    /// Forgets the window.
    void clear();

private:
    void refill(Utils::DataView& view, uint64_t first, uint64_t count, uint32_t index);

    Utils::DataView* FView = nullptr;
    uint64_t FFirstSector = 0;
    uint32_t FWindowStart = 0;
    std::vector<uint32_t> FEntries;
};

}  // namespace FileSystems
