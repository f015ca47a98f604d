/*
 * Holds what the on-disk structures found by the analysis have in common: a type, a sector range
 * and a list of owned sub-components. A component starts with a range of one sector, which derived
 * classes widen once they know their real size. Both text forms, toString and the stream operator,
 * go through the virtual print, so a derived class supplies its text once.
 */
#include "FileSystems/Component.h"

#include "Log/ObjectDescriber.h"

#include <ostream>
#include <sstream>
#include <utility>

namespace FileSystems
{

const char* componentTypeName(EComponentType type)
{
    switch (type) {
    case ctFAT12BootSector: return "FAT12BootSector";
    case ctFAT16BootSector: return "FAT16BootSector";
    case ctFAT32BootSector: return "FAT32BootSector";
    case ctFAT32BootSectorCopy: return "FAT32BootSectorCopy";
    case ctExFATBootSector: return "ExFATBootSector";
    case ctExFATBootSectorCopy: return "ExFATBootSectorCopy";
    case ctFAT12Table: return "FAT12Table";
    case ctFAT16Table: return "FAT16Table";
    case ctFAT32Table: return "FAT32Table";
    case ctExFATTable: return "ExFATTable";
    case ctFATDirectory: return "FATDirectory";
    case ctMasterBootRecord: return "MasterBootRecord";
    case ctExtendedBootRecord: return "ExtendedBootRecord";
    }
    // Reached by a value that has no case above.
    return "Unknown";
}

void describe(EComponentType type, Log::ObjectDescriber& describer)
{
    describer.value(componentTypeName(type));
}

Component::Component(EComponentType type, uint64_t sectorIndex)
    : SectorRange(sectorIndex, sectorIndex + 1), FComponentType(type)
{
}

Component::~Component() = default;

// The default; the FAT table components override it with false.
bool Component::claimsSectors() const { return true; }

std::vector<std::unique_ptr<Component>> Component::takeSubComponents()
{
    // Ownership passes to the caller and the member is left as an empty list, so a second call
    // returns nothing.
    return std::exchange(FSubComponents, {});
}

void Component::addSubComponent(std::unique_ptr<Component> component)
{
    FSubComponents.push_back(std::move(component));
}

std::string Component::toString() const
{
    std::ostringstream out;
    print(out);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Component& component)
{
    component.print(out);
    return out;
}

}  // namespace FileSystems
