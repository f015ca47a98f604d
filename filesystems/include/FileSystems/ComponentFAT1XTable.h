#pragma once
// A FAT12 or FAT16 allocation table found in a sweep: the entries of each copy that followed
// the first one directly. Tables do not claim their sectors: other recognisers still see them.

#include "FileSystems/Component.h"
#include "FileSystems/FATTables.h"

#include <cstdint>
#include <vector>

namespace FileSystems
{

class ComponentFAT1XTable : public Component
{
public:
    /// type is ctFAT12Table or ctFAT16Table; span is the sector length of one copy.
    ComponentFAT1XTable(EComponentType type, uint64_t sectorIndex, uint32_t span);

    bool claimsSectors() const override;

    /// Moves the entries into a new copy (entries is left empty) and widens SectorRange to
    /// copies x span sectors.
    void addCopy(FAT16EntryList& entries);

    const std::vector<FAT16EntryList>& copies() const { return FCopies; }
    uint32_t copyCount() const { return uint32_t(FCopies.size()); }
    /// The sectors of one copy: SectorRange's size divided by the copies; 0 without copies.
    uint32_t sectorsPerCopy() const;

    /// "FAT12Table [s,e>(n): FATCount c FATSectors f"
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FSpan;
    std::vector<FAT16EntryList> FCopies;
};

}  // namespace FileSystems
