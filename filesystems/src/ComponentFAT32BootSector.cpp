/*
 * Decodes a FAT32 boot sector into geometry fields and derives the cluster count from them. The
 * total sector count is read by the FAT12/FAT16 class, since those fields are laid out alike, but
 * the FAT size comes from the 32-bit field at offset 36. The root directory is an ordinary cluster
 * chain named by its first cluster, so no root region stands between the FATs and the data.
 */
#include "FileSystems/ComponentFAT32BootSector.h"

#include "FileSystems/ComponentFAT1XBootSector.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"

#include <ostream>

namespace FileSystems
{

// With 32 reserved sectors and 2 FATs of 1009 sectors the data begins at sector 2050. The product
// is formed in 64 bits, so large values cannot wrap.
uint64_t ComponentFAT32BootSector::sectorsBeforeData(const uint8_t* sector)
{
    return uint64_t(Utils::fromLittleEndian16(sector + 14)) +
           uint64_t(sector[16]) * Utils::fromLittleEndian32(sector + 36);
}

ComponentFAT32BootSector::ComponentFAT32BootSector(EComponentType type, uint64_t sectorIndex,
                                                   const uint8_t* sector)
    : ComponentBootSector(type, sectorIndex)
{
    FBytesPerSector = Utils::fromLittleEndian16(sector + 11);
    FSectorCount = ComponentFAT1XBootSector::totalSectors(sector);
    FFATCount = sector[16];
    FSectorsPerFAT = Utils::fromLittleEndian32(sector + 36);
    FSectorsPerCluster = sector[13];
    FFirstFATSector = Utils::fromLittleEndian16(sector + 14);
    FRootDirClusterIndex = Utils::fromLittleEndian32(sector + 44);
    FBootSectorCopySectorIndex = Utils::fromLittleEndian16(sector + 50);
    FFSInformationSectorIndex = Utils::fromLittleEndian16(sector + 48);
    FClusterSize = FSectorsPerCluster * FBytesPerSector;
    const uint64_t before = sectorsBeforeData(sector);
    // A volume of 1026050 sectors with 2050 before the data and 8 per cluster has 128000 clusters.
    // The count is 0 when the area before the data fills the volume or the cluster size is zero.
    const uint64_t clusters = (FSectorCount > before && FSectorsPerCluster)
                                  ? (FSectorCount - before) / FSectorsPerCluster
                                  : 0;
    FClusterCount = clusters <= UINT32_MAX ? uint32_t(clusters) : 0;
}

void ComponentFAT32BootSector::print(std::ostream& out) const
{
    out << "FAT32BS " << SectorRange << ": FAT " << FFirstFATSector << " Data "
        << uint64_t(FFATCount) * FSectorsPerFAT + FFirstFATSector << " ClusterSize "
        << FClusterSize << " ClusterCount " << FClusterCount << " RootCluster "
        << FRootDirClusterIndex;
}

void ComponentFAT32BootSector::describe(Log::ObjectDescriber& describer) const
{
    describeSectors(describer);
    describer.field("FRootDirClusterIndex", FRootDirClusterIndex);
    describer.field("FBootSectorCopySectorIndex", FBootSectorCopySectorIndex);
    describer.field("FFSInformationSectorIndex", FFSInformationSectorIndex);
    describeClusters(describer);
}

}  // namespace FileSystems
