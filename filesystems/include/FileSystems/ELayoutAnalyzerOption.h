#pragma once
// The option indices of the layout analyzer (LayoutAnalyzer::setOption) and the values of its
// mode option. An option counts as set when it is not zero.

#include <cstdint>

namespace FileSystems
{

enum ELayoutAnalyzerOption : uint32_t
{
    /// 0 and 1 probe the seeded sectors and what partition tables and boot sectors found there
    /// point to; 2 sweeps every sector. Reset value 0.
    loMode = 0,
    /// Partition tables: probing checks seeded sectors for one; the sweep runs its recogniser.
    loPartitionTables = 1,
    /// Accepted and stored; no effect.
    loReserved = 2,
    loFAT12BootSectors = 3,
    loFAT16BootSectors = 4,
    loFAT32BootSectors = 5,
    loExFATBootSectors = 6,
    /// Allocation tables and directory sectors are recognised by the sweep only.
    loFAT12Tables = 7,
    loFAT16Tables = 8,
    loFAT32Tables = 9,
    loExFATTables = 10,
    loFATDirectories = 11,
    /// Probing: sectors from sector 0 seeded for partition tables and boot sectors (reset 512).
    loProbeStartSectors = 12,
    /// Probing: sectors from the end of each file system found, seeded for a further boot
    /// sector (reset 512).
    loProbeAfterSectors = 13,
    /// Probing: when no volume was found where one was expected (sector 0, or a partition of a
    /// FAT or exFAT type, could not be read or held nothing, nor did the backup boot sector
    /// give the volume), the whole device is then swept as mode 2 does. Reset 0.
    loSearchWhenStartLost = 14,
};

inline constexpr uint32_t LayoutAnalyzerOptionCount = 15;

/// Values of loMode.
enum ELayoutAnalyzerMode : uint32_t
{
    lamProbe = 0,      ///< what the engine uses for scan depth 0 (one seed sector each)
    lamProbeDeep = 1,  ///< scan depth 1 (4096 seed sectors each); works as lamProbe
    lamSweep = 2,      ///< scan depth 2: every sector, with layout assembly at the end
};

}  // namespace FileSystems
