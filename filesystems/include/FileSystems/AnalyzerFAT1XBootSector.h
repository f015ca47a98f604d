#pragma once
// Recognises the boot sector of a FAT12 or FAT16 volume.
//
// The sector must carry the 0x55 0xAA signature and the type label "FAT12   " or "FAT16   " at
// offset 54, 512 to 4096 bytes per sector, a power-of-two cluster of 1 to 128 sectors and 1 to
// 128 reserved sectors. Which of the two it is follows from the cluster count, as FAT drivers
// decide it (below 4085 FAT12, below 65525 FAT16): the label is free text and often wrong. A
// sector count that does not reach past the data area, or a cluster count too large for FAT16,
// rejects the sector. Cluster sizes: FAT12 up to 4096 bytes, FAT16 up to 65536.

#include "FileSystems/Analyzer.h"

namespace FileSystems
{

class AnalyzerFAT1XBootSector : public Analyzer
{
public:
    static constexpr uint32_t MaxFAT12Clusters = 4084;
    static constexpr uint32_t MaxFAT16Clusters = 65524;

    /// A ComponentFAT12BootSector, a ComponentFAT16BootSector, or null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;
};

/// The tests FAT12, FAT16 and FAT32 boot sectors share: bytes per sector 512, 1024, 2048 or
/// 4096 and sectors per cluster a power of two from 1 to 128.
bool hasPlausibleFATSectorAndClusterSize(const uint8_t* sector);

}  // namespace FileSystems
