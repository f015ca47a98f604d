#pragma once
// Limits shared by the four allocation-table recognisers.

#include <cstdint>

namespace FileSystems::TableLimits
{

/// Copies counted after the first: a boot sector's FAT count is one byte.
inline constexpr uint32_t MaxCopies = 255;
/// Sectors read to measure one FAT32 or exFAT copy after its first sector (1 GiB: a FAT32
/// table of 2^28 entries).
inline constexpr uint32_t MaxMeasuredSectors = 2097152;
/// A run of this many all-zero sectors (1 MiB) ends the measurement of an exFAT table; the
/// run is not counted. exFAT tables are mostly zeros (contiguous files need no chain), so
/// zeros carry no evidence that the table goes on.
inline constexpr uint32_t ExFATZeroRunSectors = 2048;
/// Sectors a FAT12 table can have: 4085 entries of 12 bits.
inline constexpr uint32_t MaxFAT12Sectors = 12;
/// Sectors a FAT16 table can have: 65536 entries of 16 bits.
inline constexpr uint32_t MaxFAT16Sectors = 256;

}  // namespace FileSystems::TableLimits
