#pragma once
// One byte range of a disk: a partition of the disk, or the range a volume covers. Volumes are
// linked to disks by these ranges.

#include <cstdint>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Devices
{

struct DeviceSection
{
    /// The disk the range lies on: its device number as the kernel packs it (major << 20 |
    /// minor); all ones when unknown.
    uint32_t DiskNumber = 0xFFFFFFFFu;
    uint64_t Offset = 0;  ///< byte offset on the disk
    uint64_t Length = 0;  ///< bytes

    /// True when both lie on the same disk and this range covers the other's. A section
    /// contains itself. Ends are computed without wrapping.
    bool contains(const DeviceSection& other) const;

    bool operator==(const DeviceSection&) const = default;

    void describe(Log::ObjectDescriber& describer) const;
};

/// Drops every section that contains a section listed after it (an extended partition before
/// the logical partitions inside it), checking again at the same position; a section that
/// contains only earlier ones stays.
std::vector<DeviceSection> pruneContainingSections(std::vector<DeviceSection> sections);

/// The disk number of a device number pair.
constexpr uint32_t packDiskNumber(uint32_t major, uint32_t minor)
{
    return (major << 20) | (minor & 0xFFFFFu);
}

}  // namespace Devices
