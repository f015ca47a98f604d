#pragma once
// A FAT12 boot sector (fewer than 4085 clusters).

#include "FileSystems/ComponentFAT1XBootSector.h"

namespace FileSystems
{

class ComponentFAT12BootSector : public ComponentFAT1XBootSector
{
public:
    ComponentFAT12BootSector(uint64_t sectorIndex, const uint8_t* sector)
        : ComponentFAT1XBootSector(ctFAT12BootSector, sectorIndex, sector)
    {
    }
};

}  // namespace FileSystems
