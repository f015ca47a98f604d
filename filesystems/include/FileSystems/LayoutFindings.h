#pragma once
// What the layout analysis met where it expected the start of the device or of a volume, and
// what it did about it: the engine tells the user, since a scan that finds less than the
// device holds must say why.

#include <cstdint>

namespace FileSystems
{

struct LayoutFindings
{
    /// Sector 0 (the partition table, or the boot sector of a volume that fills the device)
    /// could not be read.
    bool FDeviceStartUnreadable = false;
    /// Sector 0 held neither a partition table nor a boot sector (no boot-record signature).
    bool FDeviceStartBlank = false;
    /// Volumes whose boot sector could not be read, or held none that could be used (empty or
    /// damaged), and that were taken from the backup copy of their boot sector.
    uint32_t FFromBackupUnreadable = 0;
    uint32_t FFromBackupUnusable = 0;
    /// Places where a volume was expected (sector 0, or a partition of a FAT or exFAT type
    /// that the partition table lists) whose boot sector and its backup could not be read or
    /// held none.
    uint32_t FVolumeStartsLost = 0;
    /// Probing found no volume where it expected one, so the whole device was swept for
    /// volumes as the extended analysis does (boot sectors, tables and directories).
    bool FSearchedDevice = false;
    /// The most sectors a volume's boot sector declares beyond the end of the device (a
    /// truncated image, or a device that reports less than it holds); 0 when every volume fits.
    uint64_t FSectorsBeyondEnd = 0;
};

}  // namespace FileSystems
