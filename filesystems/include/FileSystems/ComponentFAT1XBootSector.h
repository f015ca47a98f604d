#pragma once
// The parameters a FAT12 or FAT16 boot sector declares. Sector counts are in the volume's own
// sectors (FBytesPerSector bytes each); only SectorRange counts 512-byte device sectors.

#include "FileSystems/ComponentBootSector.h"

#include <cstdint>

namespace FileSystems
{

class ComponentFAT1XBootSector : public ComponentBootSector
{
public:
    /// Decodes the fields from the 512 bytes of the boot sector. type is ctFAT12BootSector or
    /// ctFAT16BootSector.
    ComponentFAT1XBootSector(EComponentType type, uint64_t sectorIndex, const uint8_t* sector);

    /// The sectors in front of the data area: reserved, FATs and root directory (64-bit).
    static uint64_t sectorsBeforeData(const uint8_t* sector);
    /// The total sector count: offset 19, or offset 32 when that is 0.
    static uint64_t totalSectors(const uint8_t* sector);

    uint32_t rootDirSectorCount() const { return FRootDirSectorCount; }

    /// "FAT12BS [s,e>(n): FAT f Root r Data d ClusterSize c ClusterCount n"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FRootDirSectorCount;
};

}  // namespace FileSystems
