#pragma once
// What a sector recogniser (FileSystems::Analyzer) found: a partition table, a boot sector, an
// allocation table or a directory, with the sectors it occupies and the structures it found
// behind it (an EBR chain, a boot-sector backup) as owned sub-components.
//
// Sector numbers are 512-byte units of the device view, whatever sector size a file system
// declares.

#include "Utils/Extent.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace FileSystems
{

/// The kind of a component. Values 5 and 8 are not used.
enum EComponentType : uint32_t
{
    ctFAT12BootSector = 1,
    ctFAT16BootSector = 2,
    ctFAT32BootSector = 3,
    ctFAT32BootSectorCopy = 4,  ///< only as a sub-component of a ctFAT32BootSector
    ctExFATBootSector = 6,
    ctExFATBootSectorCopy = 7,  ///< only as a sub-component of a ctExFATBootSector
    ctFAT12Table = 9,
    ctFAT16Table = 10,
    ctFAT32Table = 11,
    ctExFATTable = 12,
    ctFATDirectory = 13,
    ctMasterBootRecord = 14,
    ctExtendedBootRecord = 15,
};

/// The enumerator's name without its prefix ("FAT12BootSector"), "Unknown" for other values.
const char* componentTypeName(EComponentType type);
void describe(EComponentType type, Log::ObjectDescriber& describer);

class Component
{
public:
    /// A component at one sector: SectorRange is [sectorIndex, sectorIndex + 1).
    Component(EComponentType type, uint64_t sectorIndex);
    /// Deletes the sub-components still held.
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    /// True when the sectors of SectorRange belong to this structure alone, so a full sweep
    /// need not show them to other recognisers. Allocation tables answer false.
    virtual bool claimsSectors() const;
    /// The one-line short form of the component.
    virtual void print(std::ostream& out) const = 0;
    /// SectorRange, then the class's own fields.
    virtual void describe(Log::ObjectDescriber& describer) const = 0;

    const Utils::Extent& sectorRange() const { return SectorRange; }
    /// The begin of SectorRange: where the structure was recognised. (An empty range is stored
    /// as [0, 0), so a table that kept no copy reports 0 here.)
    uint64_t sectorIndex() const { return SectorRange.begin(); }
    EComponentType componentType() const { return FComponentType; }

    const std::vector<std::unique_ptr<Component>>& subComponents() const { return FSubComponents; }
    /// Hands the sub-components, first to last, to the caller, which owns them from then on.
    std::vector<std::unique_ptr<Component>> takeSubComponents();
    void addSubComponent(std::unique_ptr<Component> component);

    /// The short form as a string.
    std::string toString() const;

protected:
    Utils::Extent SectorRange;
    EComponentType FComponentType;
    std::vector<std::unique_ptr<Component>> FSubComponents;
};

/// Writes the short form (Component::print).
std::ostream& operator<<(std::ostream& out, const Component& component);

}  // namespace FileSystems
