#include "Devices/DeviceSection.h"

#include "Log/ObjectDescriber.h"

namespace Devices
{

bool DeviceSection::contains(const DeviceSection& other) const
{
    if (DiskNumber != other.DiskNumber || Offset > other.Offset)
        return false;
    // Ends may pass 2^64 for hostile lengths: compare what is left after the start instead.
    const uint64_t ownRoom = Length;
    const uint64_t start = other.Offset - Offset;
    return start <= ownRoom && other.Length <= ownRoom - start;
}

std::vector<DeviceSection> pruneContainingSections(std::vector<DeviceSection> sections)
{
    size_t i = 0;
    while (i < sections.size()) {
        bool containsLater = false;
        for (size_t j = i + 1; j < sections.size() && !containsLater; ++j)
            containsLater = sections[i].contains(sections[j]);
        if (containsLater)
            sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    return sections;
}

void DeviceSection::describe(Log::ObjectDescriber& describer) const
{
    describer.field("DiskNumber", DiskNumber);
    describer.field("Offset", static_cast<int64_t>(Offset));
    describer.field("Length", static_cast<int64_t>(Length));
}

}  // namespace Devices
