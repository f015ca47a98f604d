#pragma once
// Reading whole sectors through a data view, with the offset arithmetic checked: a sector
// number from disk that would overflow the byte offset counts as a missing sector.

#include "FileSystems/Analyzer.h"
#include "Utils/DataView.h"

#include <cstdint>

namespace FileSystems::Detail
{

/// The length bytes at sector index (byte offset index x 512), or null when the view cannot
/// supply them. The pointer is valid until the next read through the same view.
inline const uint8_t* readSector(Utils::DataView& view, uint64_t index,
                                 uint32_t length = SectorBytes)
{
    if (index > UINT64_MAX / SectorBytes)
        return nullptr;
    return view.getData(index * SectorBytes, length);
}

/// a + b, or false when the sum does not fit 64 bits.
inline bool addChecked(uint64_t a, uint64_t b, uint64_t& sum)
{
    return !__builtin_add_overflow(a, b, &sum);
}

}  // namespace FileSystems::Detail
