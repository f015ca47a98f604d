/*
 * Collects the copies of a FAT12 or FAT16 table as they are found one after another, and lets the
 * sector range grow with them.
 */
#include "FileSystems/ComponentFAT1XTable.h"

#include "Log/ObjectDescriber.h"

#include <ostream>

namespace FileSystems
{

ComponentFAT1XTable::ComponentFAT1XTable(EComponentType type, uint64_t sectorIndex, uint32_t span)
    : Component(type, sectorIndex), FSpan(span)
{
}

bool ComponentFAT1XTable::claimsSectors() const { return false; }

// Takes over the entries and leaves the caller's list empty, ready for the next copy. The range is
// rebuilt from its start: with a span of 9 from sector 1, two copies cover sectors 1 to 18.
void ComponentFAT1XTable::addCopy(FAT16EntryList& entries)
{
    FCopies.push_back(std::move(entries));
    entries.clear();
    SectorRange = Utils::Extent(SectorRange.begin(),
                                SectorRange.begin() + uint64_t(FCopies.size()) * FSpan);
}

uint32_t ComponentFAT1XTable::sectorsPerCopy() const
{
    // Without a copy there is nothing to divide by, and the range is still the one sector set at
    // construction.
    return FCopies.empty() ? 0 : uint32_t(SectorRange.size() / FCopies.size());
}

void ComponentFAT1XTable::print(std::ostream& out) const
{
    out << (FComponentType == ctFAT12Table ? "FAT12Table " : "FAT16Table ") << SectorRange
        << ": FATCount " << FCopies.size() << " FATSectors " << sectorsPerCopy();
}

void ComponentFAT1XTable::describe(Log::ObjectDescriber& describer) const
{
    describer.field("SectorRange", SectorRange);
}

}  // namespace FileSystems
