/*
 * Records the one partition described by an extended boot record. The component's own SectorRange
 * stays the single sector of the record, apart from the partition's extent.
 */
#include "FileSystems/ComponentExtendedBootRecord.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace FileSystems
{

ComponentExtendedBootRecord::ComponentExtendedBootRecord(uint64_t sectorIndex)
    : Component(ctExtendedBootRecord, sectorIndex)
{
}

// Replaces any partition set before, so the last call counts.
void ComponentExtendedBootRecord::setPartition(const Utils::Extent& extent, uint32_t type)
{
    FPartitionExtent = extent;
    FType = type;
}

void ComponentExtendedBootRecord::print(std::ostream& out) const
{
    out << "EBR " << SectorRange << ": PartitionSectors " << FPartitionExtent << " PartitionType "
        << FType;
}

void ComponentExtendedBootRecord::describe(Log::ObjectDescriber& describer) const
{
    describer.field("SectorRange", SectorRange);
    describer.field("FType", FType);
    describer.field("FPartitionExtent", FPartitionExtent);
}

}  // namespace FileSystems
