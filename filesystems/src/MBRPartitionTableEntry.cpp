/*
 * Turns one slot of a partition table inside a sector into an entry, keeping both CHS addresses as
 * raw bytes; describe() decodes those bytes when the entry is logged.
 */
#include "FileSystems/MBRPartitionTableEntry.h"

#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"

namespace FileSystems
{

MBRPartitionTableEntry::CHSAddress MBRPartitionTableEntry::CHSAddress::decode(const uint8_t* bytes)
{
    CHSAddress address;
    address.FHead = bytes[0];
    address.FSector = bytes[1] & 0x3Fu;
    // The top two bits of the sector byte are bits 8 and 9 of the cylinder: bytes FE FF FF give
    // head 254, sector 63, cylinder 0x300 | 0xFF = 1023.
    address.FCylinder = (uint32_t(bytes[1] & 0xC0u) << 2) | bytes[2];
    return address;
}

// Assumes 255 heads and 63 sectors per track. Sectors count from 1, so cylinder 0, head 0, sector
// 1 gives 0.
uint32_t MBRPartitionTableEntry::CHSAddress::toLBA() const { return (FCylinder * 255u + FHead) * 63u + FSector - 1u; }

void MBRPartitionTableEntry::CHSAddress::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FCylinder", FCylinder);
    describer.field("FHead", FHead);
    describer.field("FSector", FSector);
}

// The index is not checked: the caller's buffer must hold all 16 bytes read from that slot.
MBRPartitionTableEntry MBRPartitionTableEntry::decode(const uint8_t* sector, uint32_t index)
{
    const uint8_t* p = sector + TableOffset + EntryBytes * index;
    MBRPartitionTableEntry entry;
    entry.Status = p[0];
    entry.FirstAbsoluteSectorCHS = {p[1], p[2], p[3]};
    entry.PartitionType = p[4];
    entry.LastAbsoluteSectorCHS = {p[5], p[6], p[7]};
    entry.FirstAbsoluteSectorLBA = Utils::fromLittleEndian32(p + 8);
    entry.SectorCountLBA = Utils::fromLittleEndian32(p + 12);
    return entry;
}

void MBRPartitionTableEntry::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Status", Status);
    describer.field("FirstAbsoluteSectorCHS", CHSAddress::decode(FirstAbsoluteSectorCHS.data()));
    describer.field("PartitionType", PartitionType);
    describer.field("LastAbsoluteSectorCHS", CHSAddress::decode(LastAbsoluteSectorCHS.data()));
    describer.field("FirstAbsoluteSectorLBA", FirstAbsoluteSectorLBA);
    describer.field("SectorCountLBA", SectorCountLBA);
}

}  // namespace FileSystems
