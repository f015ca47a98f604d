#pragma once
// An exFAT allocation table found in a sweep.

#include "FileSystems/ComponentFAT32XTable.h"

namespace FileSystems
{

class ComponentExFATTable : public ComponentFAT32XTable
{
public:
    ComponentExFATTable(uint64_t sectorIndex, uint32_t sectorsPerFAT, uint32_t fatCount)
        : ComponentFAT32XTable(ctExFATTable, sectorIndex, sectorsPerFAT, fatCount)
    {
    }
};

}  // namespace FileSystems
