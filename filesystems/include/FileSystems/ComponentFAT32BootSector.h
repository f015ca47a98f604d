#pragma once
// The parameters a FAT32 boot sector declares, or its backup copy (ctFAT32BootSectorCopy, only
// as a sub-component). Sector counts are in the volume's own sectors.

#include "FileSystems/Component.h"

#include <cstdint>

namespace FileSystems
{

class ComponentFAT32BootSector : public Component
{
public:
    /// type is ctFAT32BootSector or ctFAT32BootSectorCopy.
    ComponentFAT32BootSector(EComponentType type, uint64_t sectorIndex, const uint8_t* sector);

    /// Reserved sectors plus all FATs: the data area's start (64-bit).
    static uint64_t sectorsBeforeData(const uint8_t* sector);

    uint32_t bytesPerSector() const { return FBytesPerSector; }
    uint64_t sectorCount() const { return FSectorCount; }
    uint32_t fatCount() const { return FFATCount; }
    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t sectorsPerCluster() const { return FSectorsPerCluster; }
    uint32_t firstFATSector() const { return FFirstFATSector; }
    uint32_t rootDirClusterIndex() const { return FRootDirClusterIndex; }
    uint32_t bootSectorCopySectorIndex() const { return FBootSectorCopySectorIndex; }
    uint32_t fsInformationSectorIndex() const { return FFSInformationSectorIndex; }
    uint32_t clusterSize() const { return FClusterSize; }  ///< bytes
    /// 0 when the sector count does not reach past the data area's start (rejected by the
    /// recogniser).
    uint32_t clusterCount() const { return FClusterCount; }

    /// "FAT32BS [s,e>(n): FAT f Data d ClusterSize c ClusterCount n RootCluster r"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FBytesPerSector;
    uint64_t FSectorCount;
    uint32_t FFATCount;
    uint32_t FSectorsPerFAT;
    uint32_t FSectorsPerCluster;
    uint32_t FFirstFATSector;
    uint32_t FRootDirClusterIndex;
    uint32_t FBootSectorCopySectorIndex;
    uint32_t FFSInformationSectorIndex;
    uint32_t FClusterSize;
    uint32_t FClusterCount;
};

}  // namespace FileSystems
