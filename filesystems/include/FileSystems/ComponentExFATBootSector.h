#pragma once
// The parameters an exFAT boot sector declares, or its backup copy (ctExFATBootSectorCopy,
// only as a sub-component). Sector counts are in the volume's own sectors.

#include "FileSystems/ComponentBootSector.h"

#include <cstdint>

namespace FileSystems
{

class ComponentExFATBootSector : public ComponentBootSector
{
public:
    /// The backup boot region starts this many volume sectors after the boot sector.
    static constexpr uint32_t BackupSectorOffset = 12;

    /// type is ctExFATBootSector or ctExFATBootSectorCopy. The caller has checked the two
    /// shift bytes (offsets 108 and 109).
    ComponentExFATBootSector(EComponentType type, uint64_t sectorIndex, const uint8_t* sector);

    uint32_t rootDirClusterIndex() const { return FRootDirClusterIndex; }
    /// 12 in a boot-sector component, 0 in a copy.
    uint32_t bootSectorCopySectorIndex() const { return FBootSectorCopySectorIndex; }
    /// The first sector of the cluster heap, relative to the boot sector.
    uint32_t clusterHeapOffset() const { return FClusterHeapOffset; }

    /// "ExFATBS [s,e>(n): FAT f Data d ClusterSize c ClusterCount n RootCluster r"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FRootDirClusterIndex;
    uint32_t FBootSectorCopySectorIndex;
    uint32_t FClusterHeapOffset;
};

}  // namespace FileSystems
