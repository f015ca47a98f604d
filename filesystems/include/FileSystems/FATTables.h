#pragma once
// Tests, readers and chain checks for file allocation tables, shared by the table recognisers
// of a full sweep and by the directory scanners that load a volume's FAT copies.
//
// Entry rules (what a value may be in a plausible table):
//   FAT12: invalid is 1; 0xFF0-0xFFF end a chain.
//   FAT16: invalid are 1 and 0xFFF0-0xFFF7; 0xFFF8-0xFFFF end a chain.
//   FAT32 (as stored, upper four bits included): invalid are 1, 0x0FFFFFF0-0x0FFFFFF7 and
//          everything from 0x10000000; 0x0FFFFFF8-0x0FFFFFFF end a chain.
//   exFAT: invalid are 1 and 0xFFFFFFF9-0xFFFFFFFE.
// Sectors are 512-byte units of the view.

#include <cstdint>
#include <vector>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

/// The entries of one FAT12 or FAT16 copy, from entry 0 on.
using FAT16EntryList = std::vector<uint16_t>;

bool isValidFAT12Entry(uint32_t value);
bool isValidFAT16Entry(uint32_t value);
bool isValidFAT32Entry(uint32_t value);
bool isValidExFATEntry(uint32_t value);

/// First sector of a FAT12 table: F8 FF FF, and none of entries 2 to 339 is invalid.
bool isFAT12TableStart(const uint8_t* sector);
/// A sector inside a FAT12 table whose first whole three-byte group starts at offset (0, 1
/// or 2): none of the 170 groups from there is invalid.
bool isFAT12TableContinuation(const uint8_t* sector, uint32_t offset);
/// First sector of a FAT16 table: F8 FF FF, byte 3 0xFF or 0x7F, entries 2 to 255 valid.
bool isFAT16TableStart(const uint8_t* sector);
bool isFAT16TableContinuation(const uint8_t* sector);
/// First sector of a FAT32 table: entry 0 0x0FFFFFF8 or 0xFFFFFFF8, entry 1 0xFFFFFFFF or an
/// end-of-chain value (its dirty and error flags, bits 27 and 26, may be clear); entries 2 to
/// 127 valid.
bool isFAT32TableStart(const uint8_t* sector);
bool isFAT32TableContinuation(const uint8_t* sector);
/// First sector of an exFAT FAT: entries 0 and 1 0xFFFFFFF8 and 0xFFFFFFFF, 2 to 127 valid.
bool isExFATTableStart(const uint8_t* sector);
bool isExFATTableContinuation(const uint8_t* sector);

/// Appends the 12-bit entries of the FAT12 table starting at sector first to entries, reading
/// at most maximumSectors sectors. Reading stops early at a sector that cannot be read, that
/// starts a new copy, or that fails the continuation test; a three-byte group that reached into
/// such a sector is dropped. False only when the first sector cannot be read.
bool readFAT12Table(Utils::DataView& view, uint64_t first, uint32_t maximumSectors,
                    FAT16EntryList& entries);
/// The same for the 16-bit entries of a FAT16 table.
bool readFAT16Table(Utils::DataView& view, uint64_t first, uint32_t maximumSectors,
                    FAT16EntryList& entries);

/// The chain check: follows every chain from entry 2 on and counts the chains that end in an
/// end-of-chain value (wellFormed) and those that run outside the table, into a free-cluster
/// marker, into a loop or into another chain's middle (faults). A chain that runs into an
/// earlier chain's first cluster joins it without a count. Both counts are set to 0 first.
void evaluateFAT12Chains(const FAT16EntryList& entries, uint32_t& wellFormed, uint32_t& faults);
void evaluateFAT16Chains(const FAT16EntryList& entries, uint32_t& wellFormed, uint32_t& faults);

/// A copy passes when the good count is at least three times the bad one (0 bad always passes).
inline bool chainCheckPasses(uint64_t good, uint64_t bad) { return good >= 3 * bad; }

}  // namespace FileSystems
