#pragma once
// Recognises the boot sector of a FAT32 volume and its backup copy.
//
// The sector must carry the 0x55 0xAA signature and "FAT32" at offset 82, 512 to 4096 bytes per
// sector, a power-of-two cluster of 1 to 128 sectors (at most 65536 bytes) and 1 to 32768
// reserved sectors; a sector count that does not reach past the FATs rejects it. When the boot
// sector names a backup sector, the 512-byte sector that many 512-byte units further is read:
// when it equals the boot sector byte for byte it becomes a ctFAT32BootSectorCopy
// sub-component. (On volumes with larger sectors the backup lies elsewhere and is not found.)

#include "FileSystems/Analyzer.h"

namespace FileSystems
{

class AnalyzerFAT32BootSector : public Analyzer
{
public:
    /// A ComponentFAT32BootSector, or null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;
};

}  // namespace FileSystems
