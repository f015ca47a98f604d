#pragma once
// Recognises the boot sector of an exFAT volume and its backup copy.
//
// The sector must carry the 0x55 0xAA signature and "EXFAT   " at offset 3, bytes 11 to 63 must
// be zero, the bytes-per-sector shift (offset 108) must lie in 9 to 12 and the two shifts must
// add up to at most 25 (clusters of at most 32 MiB); the shifts are checked before they are
// used. The 512-byte sector 12 units further is read: when it equals the boot sector byte for
// byte it becomes a ctExFATBootSectorCopy sub-component.

#include "FileSystems/Analyzer.h"

namespace FileSystems
{

class AnalyzerExFATBootSector : public Analyzer
{
public:
    /// A ComponentExFATBootSector, or null.
    [[nodiscard]] std::unique_ptr<Component> analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                     Utils::DataView& view) override;
};

}  // namespace FileSystems
