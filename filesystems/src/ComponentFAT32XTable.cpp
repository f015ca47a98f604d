/*
 * Describes all copies of a FAT32 or exFAT table as one component, whose size is known from the
 * start, unlike the FAT12/FAT16 table that grows copy by copy.
 */
#include "FileSystems/ComponentFAT32XTable.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace FileSystems
{

ComponentFAT32XTable::ComponentFAT32XTable(EComponentType type, uint64_t sectorIndex,
                                           uint32_t sectorsPerFAT, uint32_t fatCount)
    : Component(type, sectorIndex), FSectorsPerFAT(sectorsPerFAT), FFATCount(fatCount)
{
    // Replaces the one-sector range of the base class: 2 copies of 1009 sectors from sector 32 end
    // before sector 2050.
    SectorRange = Utils::Extent(sectorIndex, sectorIndex + uint32_t(sectorsPerFAT * fatCount));
}

bool ComponentFAT32XTable::claimsSectors() const { return false; }

void ComponentFAT32XTable::print(std::ostream& out) const
{
    out << (FComponentType == ctFAT32Table ? "FAT32Table " : "ExFATTable ") << SectorRange
        << ": FATCount " << FFATCount << " FATSectors " << FSectorsPerFAT;
}

void ComponentFAT32XTable::describe(Log::ObjectDescriber& describer) const
{
    describer.field("SectorRange", SectorRange);
    describer.field("FSectorsPerFAT", FSectorsPerFAT);
    describer.field("FFATCount", FFATCount);
}

}  // namespace FileSystems
