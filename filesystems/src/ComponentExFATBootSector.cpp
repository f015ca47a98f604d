/*
 * Decodes an exFAT boot sector once, in the constructor, into the geometry fields that print and
 * describe later report. Sector and cluster sizes are stored on disk as powers of two, while the
 * positions are little-endian counts of volume sectors.
 */
#include "FileSystems/ComponentExFATBootSector.h"

#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"

#include <ostream>

namespace FileSystems
{

ComponentExFATBootSector::ComponentExFATBootSector(EComponentType type, uint64_t sectorIndex,
                                                   const uint8_t* sector)
    : ComponentBootSector(type, sectorIndex)
{
    // Shifts outside what a valid boot sector can hold (checked by the recogniser) give 0
    // here rather than an undefined shift.
    const uint32_t sectorShift = sector[108];
    // Added to the sector shift it gives the cluster size: shifts 9 and 3 mean 512-byte sectors, 8
    // sectors per cluster and 4096 bytes per cluster.
    const uint32_t clusterShift = sector[109];
    FBytesPerSector = sectorShift < 32 ? 1u << sectorShift : 0;
    FSectorCount = Utils::fromLittleEndian64(sector + 72);
    FFATCount = sector[110];
    FSectorsPerFAT = Utils::fromLittleEndian32(sector + 84);
    FSectorsPerCluster = clusterShift < 32 ? 1u << clusterShift : 0;
    FFirstFATSector = Utils::fromLittleEndian32(sector + 80);
    FRootDirClusterIndex = Utils::fromLittleEndian32(sector + 96);
    // Only the main boot sector points to its backup; a component made from the backup itself
    // keeps 0.
    FBootSectorCopySectorIndex = type == ctExFATBootSector ? BackupSectorOffset : 0;
    FClusterHeapOffset = Utils::fromLittleEndian32(sector + 88);
    // Each shift can be below 32 while the product still needs more than 32 bits: 12 and 20 would
    // give 2^32, so the sum is tested and the size becomes 0.
    FClusterSize = sectorShift + clusterShift < 32 ? FSectorsPerCluster * FBytesPerSector : 0;
    FClusterCount = Utils::fromLittleEndian32(sector + 92);
}

void ComponentExFATBootSector::print(std::ostream& out) const
{
    out << "ExFATBS " << SectorRange << ": FAT " << FFirstFATSector << " Data "
        << FClusterHeapOffset << " ClusterSize " << FClusterSize << " ClusterCount "
        << FClusterCount << " RootCluster " << FRootDirClusterIndex;
}

void ComponentExFATBootSector::describe(Log::ObjectDescriber& describer) const
{
    describeSectors(describer);
    describer.field("FRootDirClusterIndex", FRootDirClusterIndex);
    describer.field("FBootSectorCopySectorIndex", FBootSectorCopySectorIndex);
    describeClusters(describer);
}

}  // namespace FileSystems
