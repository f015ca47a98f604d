#pragma once
// A FAT16 allocation table found in a sweep.

#include "FileSystems/ComponentFAT1XTable.h"

namespace FileSystems
{

class ComponentFAT16Table : public ComponentFAT1XTable
{
public:
    ComponentFAT16Table(uint64_t sectorIndex, uint32_t span)
        : ComponentFAT1XTable(ctFAT16Table, sectorIndex, span)
    {
    }
};

}  // namespace FileSystems
