#pragma once
// FAT32 and exFAT volumes keep a copy of their boot sector a few sectors after it (FAT32: the
// sector its boot sector names, usually 6; exFAT: the backup boot region, 12 sectors on). When
// the boot sector itself cannot be read or was overwritten, the copy is the first boot sector
// a scan meets; taken as it stands it would place the volume, its tables and its data area
// those sectors too far. This decides where such a boot sector's volume really begins.

#include <cstdint>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

class Component;

namespace Detail
{

/// The sector where the volume of a FAT32 or exFAT boot-sector component (ctFAT32BootSector,
/// ctExFATBootSector) begins when the component is that volume's backup copy; UINT64_MAX when
/// it is taken as the volume's own boot sector (any other component, or no sign of a copy).
///
/// A copy: the recogniser found no copy of it where a boot sector keeps its own, and the first
/// FAT (or a further FAT copy) starts where the volume the copy belongs to has it, but not
/// where the sector's own volume would have it. The first entries of a FAT say what it is
/// (the media byte and end-of-chain values), which the sectors inside a table seldom repeat.
/// Reads a few sectors through view; unreadable sectors count as holding no table.
[[nodiscard]] uint64_t backupOwnerSector(const Component& bootSector, Utils::DataView& view);

}  // namespace Detail
}  // namespace FileSystems
