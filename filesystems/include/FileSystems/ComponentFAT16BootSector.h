#pragma once
// A FAT16 boot sector (4085 to 65524 clusters).

#include "FileSystems/ComponentFAT1XBootSector.h"

namespace FileSystems
{

class ComponentFAT16BootSector : public ComponentFAT1XBootSector
{
public:
    ComponentFAT16BootSector(uint64_t sectorIndex, const uint8_t* sector)
        : ComponentFAT1XBootSector(ctFAT16BootSector, sectorIndex, sector)
    {
    }
};

}  // namespace FileSystems
