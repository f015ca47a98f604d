#pragma once
// A FAT32 allocation table found in a sweep.

#include "FileSystems/ComponentFAT32XTable.h"

namespace FileSystems
{

class ComponentFAT32Table : public ComponentFAT32XTable
{
public:
    ComponentFAT32Table(uint64_t sectorIndex, uint32_t sectorsPerFAT, uint32_t fatCount)
        : ComponentFAT32XTable(ctFAT32Table, sectorIndex, sectorsPerFAT, fatCount)
    {
    }
};

}  // namespace FileSystems
