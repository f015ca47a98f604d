#pragma once
// The parameters every FAT12, FAT16, FAT32 and exFAT boot sector declares, whatever the
// format's own field layout: the subclasses decode them, this class keeps and describes them.
// Sector counts are in the volume's own sectors.

#include "FileSystems/Component.h"

#include <cstdint>

namespace FileSystems
{

class ComponentBootSector : public Component
{
public:
    uint32_t bytesPerSector() const { return FBytesPerSector; }
    uint64_t sectorCount() const { return FSectorCount; }
    uint32_t fatCount() const { return FFATCount; }
    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t sectorsPerCluster() const { return FSectorsPerCluster; }
    /// The first FAT's sector relative to the boot sector (the reserved sectors of FAT).
    uint32_t firstFATSector() const { return FFirstFATSector; }
    uint32_t clusterSize() const { return FClusterSize; }  ///< bytes
    /// FAT: 0 when the sector count does not reach past the data area's start (the
    /// recognisers reject such a boot sector).
    uint32_t clusterCount() const { return FClusterCount; }

protected:
    ComponentBootSector(EComponentType type, uint64_t sectorIndex);

    /// SectorRange and the fields from the bytes per sector to the first FAT's sector, in that
    /// order; the subclass's own fields follow, then describeClusters.
    void describeSectors(Log::ObjectDescriber& describer) const;
    /// The cluster size and count.
    void describeClusters(Log::ObjectDescriber& describer) const;

    uint32_t FBytesPerSector = 0;
    uint64_t FSectorCount = 0;
    uint32_t FFATCount = 0;
    uint32_t FSectorsPerFAT = 0;
    uint32_t FSectorsPerCluster = 0;
    uint32_t FFirstFATSector = 0;
    uint32_t FClusterSize = 0;
    uint32_t FClusterCount = 0;
};

}  // namespace FileSystems
