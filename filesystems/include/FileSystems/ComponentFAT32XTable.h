#pragma once
// A FAT32 or exFAT allocation table found in a sweep: the measured sector length of one copy
// and the number of copies that passed the checks. Tables do not claim their sectors.

#include "FileSystems/Component.h"

#include <cstdint>

namespace FileSystems
{

class ComponentFAT32XTable : public Component
{
public:
    /// type is ctFAT32Table or ctExFATTable. SectorRange becomes [sectorIndex, sectorIndex +
    /// sectorsPerFAT x fatCount), the product formed in 32 bits as the on-disk fields are;
    /// with no copy it is empty.
    ComponentFAT32XTable(EComponentType type, uint64_t sectorIndex, uint32_t sectorsPerFAT,
                         uint32_t fatCount);

    bool claimsSectors() const override;

    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t fatCount() const { return FFATCount; }

    /// "FAT32Table [s,e>(n): FATCount c FATSectors f" ("ExFATTable ..." for exFAT).
    void print(std::ostream& out) const override;
    void describe(Log::ObjectDescriber& describer) const override;

private:
    uint32_t FSectorsPerFAT;
    uint32_t FFATCount;
};

}  // namespace FileSystems
