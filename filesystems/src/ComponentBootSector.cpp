/*
 * Gives the boot-sector components their shared description, split in two so that a derived class
 * can put its own fields between the sector and the cluster values. The constructor passes on only
 * type and position; the derived constructors fill in the geometry.
 */
#include "FileSystems/ComponentBootSector.h"

#include "Log/ObjectDescriber.h"

namespace FileSystems
{

ComponentBootSector::ComponentBootSector(EComponentType type, uint64_t sectorIndex) : Component(type, sectorIndex)
{
}

void ComponentBootSector::describeSectors(Log::ObjectDescriber& describer) const
{
    describer.field("SectorRange", SectorRange);
    describer.field("FBytesPerSector", FBytesPerSector);
    describer.field("FSectorCount", FSectorCount);
    describer.field("FFATCount", FFATCount);
    describer.field("FSectorsPerFAT", FSectorsPerFAT);
    describer.field("FSectorsPerCluster", FSectorsPerCluster);
    describer.field("FFirstFATSector", FFirstFATSector);
}

void ComponentBootSector::describeClusters(Log::ObjectDescriber& describer) const
{
    describer.field("FClusterSize", FClusterSize);
    describer.field("FClusterCount", FClusterCount);
}

}  // namespace FileSystems
