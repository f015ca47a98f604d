#pragma once
// A FAT12 allocation table found in a sweep.

#include "FileSystems/ComponentFAT1XTable.h"

namespace FileSystems
{

class ComponentFAT12Table : public ComponentFAT1XTable
{
public:
    ComponentFAT12Table(uint64_t sectorIndex, uint32_t span)
        : ComponentFAT1XTable(ctFAT12Table, sectorIndex, span)
    {
    }
};

}  // namespace FileSystems
