#pragma once
// One 16-byte entry of an MBR or EBR partition table, decoded field by field (little-endian).
// The MBR holds four at byte offsets 446, 462, 478 and 494; an EBR uses the first two.

#include <array>
#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

struct MBRPartitionTableEntry
{
    /// A CHS address as stored: head, then sector (bits 0-5) with cylinder bits 8-9 (bits 6-7),
    /// then cylinder bits 0-7.
    struct CHSAddress
    {
        uint32_t FCylinder = 0;  ///< 10 bits
        uint32_t FHead = 0;      ///< 8 bits
        uint32_t FSector = 0;    ///< 6 bits

        static CHSAddress decode(const uint8_t* bytes);
        bool isZero() const { return FCylinder == 0 && FHead == 0 && FSector == 0; }
        /// (C x 255 + H) x 63 + S - 1 in unsigned 32-bit arithmetic (sector 0 wraps to all ones).
        uint32_t toLBA() const;
        void describe(Log::ObjectDescriber& describer) const;
    };

    static constexpr uint32_t TableOffset = 446;
    static constexpr uint32_t EntryBytes = 16;

    uint8_t Status = 0;  ///< 0x80 active, 0x00 inactive, anything else invalid
    std::array<uint8_t, 3> FirstAbsoluteSectorCHS{};
    uint8_t PartitionType = 0;  ///< 0x05 and 0x0F are extended partitions
    std::array<uint8_t, 3> LastAbsoluteSectorCHS{};
    uint32_t FirstAbsoluteSectorLBA = 0;
    uint32_t SectorCountLBA = 0;

    /// Decodes entry i (0-3) of a 512-byte table sector.
    static MBRPartitionTableEntry decode(const uint8_t* sector, uint32_t index);
    void describe(Log::ObjectDescriber& describer) const;
};

/// True for the partition types that hold an EBR chain (0x05, 0x0F).
inline bool isExtendedPartitionType(uint32_t type) { return type == 0x05 || type == 0x0F; }

/// True for the partition types under which FAT12, FAT16, FAT32 or exFAT volumes are kept.
inline bool isFATPartitionType(uint32_t type)
{
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:  // FAT12, FAT16, FAT32
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:  // the same, hidden
    case 0x07:                                                          // exFAT (and NTFS)
    case 0xEF:                                                          // EFI system partition
        return true;
    default:
        return false;
    }
}

}  // namespace FileSystems
