#pragma once
// The fields of a FAT12, FAT16, FAT32 or exFAT boot-sector component in one shape, with the
// positions the layout analysis derives from them converted to 512-byte device sectors. A
// boot sector counts in its own sector size (up to 4096 bytes); the rest of the analysis, the
// records and the volume scanners count 512-byte units, so the conversion happens here, once,
// for the records made from boot sectors and for the layouts built on them alike.

#include "FileSystems/EFileSystem.h"

#include <cstdint>

namespace FileSystems
{

class Component;

namespace Detail
{

struct BootSectorGeometry
{
    EFileSystem FFileSystem = fsUnknown;
    uint64_t FSector = 0;  ///< the device sector of the boot sector
    uint32_t FBytesPerSector = 0;
    uint64_t FSectorCount = 0;  ///< volume sectors
    uint32_t FFATCount = 0;
    uint32_t FSectorsPerFAT = 0;       ///< volume sectors
    uint32_t FFirstFATSector = 0;      ///< volume sectors from the boot sector
    uint32_t FRootDirSectorCount = 0;  ///< volume sectors (FAT12, FAT16)
    uint32_t FClusterHeapOffset = 0;   ///< volume sectors (exFAT)
    uint32_t FClusterSize = 0;         ///< bytes
    uint32_t FClusterCount = 0;
    uint32_t FRootDirClusterIndex = 0;  ///< FAT32, exFAT

    /// The data area (cluster 2, the exFAT cluster heap) in device sectors from the boot
    /// sector; saturated.
    uint64_t relativeDataSector() const;
    /// The root directory region of FAT12 and FAT16 (after the FATs), in device sectors from
    /// the boot sector; for FAT32 where its data area would begin without a root region.
    uint64_t relativeRootDirectorySector() const;
    /// The first FAT, in device sectors from the boot sector.
    uint64_t relativeFirstFATSector() const;
    /// All FAT copies together, in device sectors.
    uint64_t fatSectors() const;
    /// One past the volume's last device sector; saturated.
    uint64_t endSector() const;
    /// Volume sectors as bytes; saturated.
    uint64_t bytes(uint64_t volumeSectors) const;
};

/// Fills geometry from a boot-sector component (kinds ctFAT12BootSector, ctFAT16BootSector,
/// ctFAT32BootSector, ctExFATBootSector); false for any other component.
[[nodiscard]] bool readBootSectorGeometry(const Component& component, BootSectorGeometry& geometry);

}  // namespace Detail
}  // namespace FileSystems
