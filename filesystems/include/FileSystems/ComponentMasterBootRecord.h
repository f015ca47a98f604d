#pragma once
// A master boot record: the accepted entries of its partition table and, as sub-components,
// the extended boot records of its extended partitions (ComponentExtendedBootRecord).

#include "FileSystems/Component.h"
#include "Utils/Extent.h"

#include <cstdint>
#include <vector>

namespace FileSystems
{

class ComponentMasterBootRecord : public Component
{
public:
    /// One accepted table entry.
    struct PartitionInfo
    {
        /// [first LBA, first LBA + count), relative to the sector that held the entry. The end
        /// is formed in 64 bits, so it never wraps.
        Utils::Extent Extent;
        uint32_t Type = 0;  ///< the partition-type byte
        bool Active = false;

        void describe(Log::ObjectDescriber& describer) const;
    };

    explicit ComponentMasterBootRecord(uint64_t sectorIndex);

    void addPartition(const Utils::Extent& extent, uint32_t type, bool active);
    const std::vector<PartitionInfo>& partitions() const { return FPartitions; }

    /// "MBR [s,e>(n): Part0 at [b,e>(n) type T active, Part1 ..."
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    std::vector<PartitionInfo> FPartitions;
};

}  // namespace FileSystems
