#pragma once
// A volume of this machine: a partition, a file system that fills a whole disk, or the medium
// of an optical or floppy drive. Label, serial and file-system type come from libblkid (udev's
// copy when the node cannot be read), free space from statvfs on the first mount point.

#include "linux/BlockNodeDeviceImpl.h"

#include "Devices/DeviceInfo.h"
#include "Devices/LogicalDevice.h"

#include <string>
#include <vector>

namespace Devices::Linux
{

class LogicalDeviceImpl : public BlockNodeDeviceImpl<LogicalDevice>
{
public:
    /// physicalDevices: identifiers of the disks the manager linked this volume to.
    LogicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
                      std::vector<std::string> physicalDevices);

    EDeviceClass getDeviceClass() const override { return dcLogical; }
    void refresh() override;
    /// True when the file at the path (or, for a path not created yet, its nearest existing
    /// folder) lives on this volume's device number: the same file, whatever the spelling.
    bool containsPath(const char* path) const override;

    ELogicalDeviceType getDeviceType() const override { return FDeviceType; }
    uint32_t getAliasCount() const override;
    const char* getAlias(uint32_t index) const override;
    uint32_t getMountCount() const override;
    const char* getMountPoint(uint32_t index) const override;
    uint32_t getPhysicalDeviceCount() const override;
    const char* getPhysicalDeviceId(uint32_t index) const override;
    const char* getVolumeLabel() const override { return FVolumeLabel.c_str(); }
    const char* getVolumeSerial() const override { return FVolumeSerial.c_str(); }
    bool isFormatted() const override { return FFormatted; }
    uint64_t getFreeBlockCount() const override { return FFreeBlockCount; }
    uint64_t getUsedBlockCount() const override { return FUsedBlockCount; }
    uint64_t getFreeReservedBlockCount() const override { return FFreeReservedBlockCount; }

    void describe(Log::ObjectDescriber& describer) const override;

    /// The "%04X:%04X" serial of a libblkid UUID text: "1234-ABCD" (FAT, exFAT) as it
    /// stands, a 16-digit NTFS serial by its low 32 bits; empty for any other form.
    static std::string volumeSerialOf(const std::string& uuid);

    /// The partition number, -1 for a volume that is not a partition.
    int32_t partitionNumber() const { return FPartitionNumber; }

private:
    void refreshMountPoints();
    /// From the open node (as probeAccess left it) when it is open, else from udev.
    void refreshFileSystem(Platform::BlockDevice& node);
    void refreshFreeSpace(const std::string& mountPoint);

    ELogicalDeviceType FDeviceType = ldtUnknown;
    std::vector<std::string> FMountPoints;
    std::vector<std::string> FAliases;
    std::vector<std::string> FPhysicalDevices;
    std::string FVolumeLabel;
    std::string FVolumeSerial;
    bool FFormatted = false;
    uint64_t FFreeBlockCount = 0;
    uint64_t FUsedBlockCount = 0;
    uint64_t FFreeReservedBlockCount = 0;
    int32_t FPartitionNumber = -1;
    std::string FDiskPath;    ///< the device path of its disk
    std::string FVolumeName;  ///< "major:minor", the key of the mount table
    uint32_t FMajor = 0;
    uint32_t FMinor = 0;
    EInterfaceClass FDiskClass = icDisk;
};

}  // namespace Devices::Linux
