#pragma once
// The record of one device node that enumeration read: what the manager needs to link volumes
// to disks and what the device objects are built from. A plain value, copied freely.

#include "Devices/DeviceSection.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Devices
{

/// The kinds of device node a rescan walks, in the order it walks them.
enum EInterfaceClass : int32_t
{
    icDisk = 0,           ///< disks: sd*, nvme*n*, mmcblk*, vd*, xvd*, hd*, loop* with a backing file
    icCDROM = 1,          ///< optical drives: sr*
    icWriteOnceDisk = 2,  ///< no Linux node of its own; always empty
    icFloppy = 3,         ///< fd*
    icVolume = 4,         ///< partitions, whole-disk file systems, the media of sr* and fd*
    icHiddenVolume = 5,   ///< no Linux node of its own; always empty
};

inline constexpr std::array<EInterfaceClass, 6> kInterfaceClasses = {
    icDisk, icCDROM, icWriteOnceDisk, icFloppy, icVolume, icHiddenVolume};

/// "Disk", "CDROM", "WriteOnceDisk", "Floppy", "Volume", "HiddenVolume"; "(EInterfaceClass)N"
/// outside the table.
std::string interfaceClassName(EInterfaceClass value);

struct DeviceInfo
{
    EInterfaceClass FClass = icDisk;  ///< the class under which the node was enumerated
    std::string FInstanceID;          ///< sysfs device path, as udev's DEVPATH
    std::string FKernelName;          ///< "sda", "sda1", "mmcblk0"
    std::string FDeviceType;          ///< DEVTYPE: "disk" or "partition"
    /// The bus the disk hangs on: "usb", "ata", "scsi", "nvme", "mmc", "virtio", "loop",
    /// "floppy", "ieee1394", or udev's ID_BUS; empty when unknown.
    std::string FEnumeratorName;
    std::string FDriverName;  ///< driver of the device behind the node ("sd", "sr", "mmcblk")
    uint32_t FMajor = 0;
    uint32_t FMinor = 0;
    /// Device nodes by kind; a set holds each node once, in text order.
    std::set<std::string> FVolumeDIPaths;
    std::set<std::string> FDiskDIPaths;
    std::set<std::string> FCDROMDIPaths;
    std::set<std::string> FWriteOnceDiskDIPaths;
    std::set<std::string> FFloppyDIPaths;
    /// A volume's range on its disk, or a disk's partitions (and its whole range when a file
    /// system fills it).
    std::vector<DeviceSection> FSections;
    /// Low 8 bits of the parent's address: the port on the USB hub, else the SCSI target.
    uint32_t FParentAddress = 0;
    /// Device path of the parent: a volume's disk, or the device a disk's node belongs to.
    std::string FParentID;
    /// From the nearest USB device above the disk; 0 when there is none.
    uint16_t FUSBVendorID = 0;
    uint16_t FUSBProductID = 0;
    /// udev's properties of the node (see Platform::UdevDatabase).
    std::map<std::string, std::string> FProperties;

    /// The node that opens the device: the first of the disk, CD-ROM, write-once, floppy and
    /// volume sets, in this order; empty when all are empty.
    std::string devicePath() const;
    /// A udev property, or empty text.
    std::string property(const std::string& name) const;

    void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace Devices
