#include "BackupBootSector.h"

#include "Analyzers/SectorAccess.h"
#include "BootSectorGeometry.h"
#include "FileSystems/ComponentExFATBootSector.h"
#include "FileSystems/ComponentFAT32BootSector.h"
#include "SectorMath.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

#include <algorithm>

namespace FileSystems::Detail
{

using namespace SectorMath;

namespace
{

constexpr uint64_t NoSector = UINT64_MAX;
/// FAT copies looked at: the first may be as unreadable as the boot sector.
constexpr uint32_t FATCopiesChecked = 2;

/// Whether sector holds the first two entries of a FAT of that kind: entry 0 the media byte
/// (0xF0, 0xF8 to 0xFF) with every other bit set, entry 1 an end-of-chain value (FAT32 keeps
/// its two volume flags in bits 26 and 27).
bool startsTable(Utils::DataView& view, uint64_t sector, EFileSystem kind)
{
    if (sector == Saturated)
        return false;
    // A sector the view serves as zeros because it could not be read fails the test as it is.
    const uint8_t* data = readSector(view, sector, 8);
    if (!data)
        return false;
    const uint32_t first = Utils::fromLittleEndian32(data);
    const uint32_t second = Utils::fromLittleEndian32(data + 4);
    if (kind == fsExFAT)
        return first == 0xFFFFFFF8u && second == 0xFFFFFFFFu;
    const uint32_t media = first & 0xFF;
    return (first & 0x0FFFFF00u) == 0x0FFFFF00u && (media == 0xF0 || media >= 0xF8) &&
           (second & 0x03FFFFF8u) == 0x03FFFFF8u;
}

/// Whether a volume whose boot sector lies at start has a FAT where the geometry puts one.
bool tableFollows(Utils::DataView& view, uint64_t start, const BootSectorGeometry& g)
{
    const uint64_t perCopy = toSectors(g.FSectorsPerFAT, g.FBytesPerSector);
    const uint32_t copies = std::min(std::max(g.FFATCount, 1u), FATCopiesChecked);
    for (uint32_t copy = 0; copy < copies; ++copy)
        if (startsTable(view, add(add(start, g.relativeFirstFATSector()), mul(copy, perCopy)), g.FFileSystem))
            return true;
    return false;
}

/// How far after its volume's boot sector the component would lie as the backup copy, in
/// 512-byte sectors; 0 when it names no copy.
uint64_t copyDistance(const Component& bootSector, const BootSectorGeometry& g)
{
    uint32_t sectors = 0;
    if (const auto* fat32 = dynamic_cast<const ComponentFAT32BootSector*>(&bootSector))
        sectors = fat32->bootSectorCopySectorIndex();
    else if (dynamic_cast<const ComponentExFATBootSector*>(&bootSector))
        sectors = ComponentExFATBootSector::BackupSectorOffset;
    return toSectors(sectors, g.FBytesPerSector);
}

}  // namespace

uint64_t backupOwnerSector(const Component& bootSector, Utils::DataView& view)
{
    BootSectorGeometry g;
    if (!readBootSectorGeometry(bootSector, g) || (g.FFileSystem != fsFAT32 && g.FFileSystem != fsExFAT))
        return NoSector;
    // A boot sector whose own copy is where it should be is the volume's own.
    if (!bootSector.subComponents().empty())
        return NoSector;
    const uint64_t distance = copyDistance(bootSector, g);
    uint64_t owner = 0;
    if (distance == 0 || distance == Saturated || !sub(g.FSector, distance, owner))
        return NoSector;
    if (!tableFollows(view, owner, g) || tableFollows(view, g.FSector, g))
        return NoSector;
    return owner;
}

}  // namespace FileSystems::Detail
