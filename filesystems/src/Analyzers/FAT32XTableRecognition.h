#pragma once
// Measuring and counting the copies of a FAT32 or exFAT table: the two recognisers differ only
// in their sector tests, their copy check and the exFAT zero-run rule.

#include "Analyzers/SectorAccess.h"
#include "FileSystems/FATTableLimits.h"

#include <algorithm>

namespace FileSystems::Detail
{

/// The sector length of the copy starting at sector first: up to the next sector that cannot
/// be read, starts a new copy (isStart) or breaks the entry rules (!isContinuation), at most
/// TableLimits::MaxMeasuredSectors + 1. With zeroRun set, a run of that many all-zero sectors
/// also ends the copy, which then ends where the run began.
template <class IsStart, class IsContinuation>
uint64_t measureCopy(Utils::DataView& view, uint64_t first, IsStart isStart,
                     IsContinuation isContinuation, uint32_t zeroRun = 0)
{
    uint64_t zeros = 0;
    uint64_t j = 1;
    for (; j <= TableLimits::MaxMeasuredSectors; ++j) {
        uint64_t index;
        if (!addChecked(first, j, index))
            break;
        const uint8_t* data = readSector(view, index);
        if (!data || isStart(data) || !isContinuation(data))
            break;
        if (zeroRun != 0) {
            zeros = std::all_of(data, data + SectorBytes, [](uint8_t b) { return b == 0; }) ? zeros + 1 : 0;
            if (zeros == zeroRun)
                return j + 1 - zeros;
        }
    }
    return j;
}

/// Copies of span sectors from first on that start like a table and pass copyPasses(sector),
/// at most TableLimits::MaxCopies.
template <class IsStart, class CopyPasses>
uint32_t countCopies(Utils::DataView& view, uint64_t first, uint64_t span, IsStart isStart,
                     CopyPasses copyPasses)
{
    uint32_t copies = 0;
    while (copies < TableLimits::MaxCopies) {
        uint64_t p;
        if (!addChecked(first, uint64_t(copies) * span, p))
            break;
        const uint8_t* data = readSector(view, p);
        if (!data || !isStart(data) || !copyPasses(p))
            break;
        ++copies;
    }
    return copies;
}

}  // namespace FileSystems::Detail
