/*
 * Keeps the partitions of a master boot record in the order they were added, each with extent,
 * type and active flag. The component's SectorRange covers only the record's own sector.
 */
#include "FileSystems/ComponentMasterBootRecord.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace FileSystems
{

void ComponentMasterBootRecord::PartitionInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Extent", Extent);
    describer.field("Type", Type);
    describer.field("Active", Active);
}

ComponentMasterBootRecord::ComponentMasterBootRecord(uint64_t sectorIndex)
    : Component(ctMasterBootRecord, sectorIndex)
{
}

// Nothing is merged or checked against the partitions already held, so equal ones stay separate.
void ComponentMasterBootRecord::addPartition(const Utils::Extent& extent, uint32_t type,
                                             bool active)
{
    FPartitions.push_back(PartitionInfo{extent, type, active});
}

void ComponentMasterBootRecord::print(std::ostream& out) const
{
    out << "MBR " << SectorRange << ": ";
    // The number printed is the position in the list, counted from 0, so it depends on the order
    // of the addPartition calls. Without partitions the text ends after the colon.
    for (size_t i = 0; i < FPartitions.size(); ++i) {
        const PartitionInfo& partition = FPartitions[i];
        if (i > 0)
            out << ", ";
        out << "Part" << i << " at " << partition.Extent << " type " << partition.Type << ' '
            << (partition.Active ? "active" : "inactive");
    }
}

void ComponentMasterBootRecord::describe(Log::ObjectDescriber& describer) const
{
    describer.field("SectorRange", SectorRange);
    describer.field("FPartitions", FPartitions);
}

}  // namespace FileSystems
