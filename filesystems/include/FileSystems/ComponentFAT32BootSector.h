#pragma once
// The parameters a FAT32 boot sector declares, or its backup copy (ctFAT32BootSectorCopy, only
// as a sub-component). Sector counts are in the volume's own sectors.

#include "FileSystems/ComponentBootSector.h"

#include <cstdint>

namespace FileSystems
{

class ComponentFAT32BootSector : public ComponentBootSector
{
public:
    /// type is ctFAT32BootSector or ctFAT32BootSectorCopy.
    ComponentFAT32BootSector(EComponentType type, uint64_t sectorIndex, const uint8_t* sector);

    /// Reserved sectors plus all FATs: the data area's start (64-bit).
    static uint64_t sectorsBeforeData(const uint8_t* sector);

    uint32_t rootDirClusterIndex() const { return FRootDirClusterIndex; }
    uint32_t bootSectorCopySectorIndex() const { return FBootSectorCopySectorIndex; }
    uint32_t fsInformationSectorIndex() const { return FFSInformationSectorIndex; }

    /// "FAT32BS [s,e>(n): FAT f Data d ClusterSize c ClusterCount n RootCluster r"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FRootDirClusterIndex;
    uint32_t FBootSectorCopySectorIndex;
    uint32_t FFSInformationSectorIndex;
};

}  // namespace FileSystems
