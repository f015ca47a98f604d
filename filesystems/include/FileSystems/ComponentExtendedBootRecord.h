#pragma once
// One extended boot record of an EBR chain, held as a sub-component of the master boot record.

#include "FileSystems/Component.h"
#include "Utils/Extent.h"

#include <cstdint>

namespace FileSystems
{

class ComponentExtendedBootRecord : public Component
{
public:
    explicit ComponentExtendedBootRecord(uint64_t sectorIndex);

    /// The logical partition of this EBR, relative to the MBR's sector; empty when it has none.
    const Utils::Extent& partitionExtent() const { return FPartitionExtent; }
    /// Its partition type; 0 when the EBR holds no logical partition.
    uint32_t type() const { return FType; }
    void setPartition(const Utils::Extent& extent, uint32_t type);

    /// "EBR [s,e>(n): PartitionSectors [b,e>(n) PartitionType T"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    Utils::Extent FPartitionExtent;
    uint32_t FType = 0;
};

}  // namespace FileSystems
