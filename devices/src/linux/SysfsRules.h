#pragma once
// How sysfs and udev facts become device properties: which block nodes are disks or drives,
// which bus a disk hangs on, its USB ids and parent address, and whether it is removable.

#include "Devices/DeviceInfo.h"

#include <map>
#include <optional>
#include <string>

namespace Platform
{
class SysfsTree;
}

namespace Devices::Linux
{

class SystemAccess;

/// The class of a whole-disk block node by its kernel name: icDisk for sd*, nvme*n*, mmcblk*,
/// vd*, xvd*, hd* and loop*, icCDROM for sr*, icFloppy for fd*; nothing for every other node
/// (ram, zram, dm-, md, the boot areas of eMMC, NVMe paths of a multipath namespace).
std::optional<EInterfaceClass> classOfBlockNode(const std::string& kernelName);

/// Whether a whole-disk node is to be listed: a known kind, not hidden, and for a loop device
/// one with a backing file.
bool isListedDisk(const Platform::SysfsTree& sysfs, const std::string& devPath,
                  EInterfaceClass& kind);

/// The bus of a disk from its sysfs path ("usb", "ieee1394", "ata", "nvme", "mmc", "virtio",
/// "scsi", "loop", "floppy"), else udev's ID_BUS, else empty.
std::string busOfDisk(const std::string& devPath, const std::map<std::string, std::string>& properties);

/// The device path of the nearest USB device (one with idVendor and idProduct) above the
/// node; empty when there is none.
std::string usbDeviceAbove(const Platform::SysfsTree& sysfs, const std::string& devPath);

/// Reads a four-digit hexadecimal id attribute ("0781"); 0 when missing or malformed.
uint16_t hexIdAttribute(const Platform::SysfsTree& sysfs, const std::string& devPath,
                        const std::string& name);

/// The parent's address, low 8 bits: the port on the USB hub (last number of the devpath
/// attribute of usbDevice, the usbDeviceAbove answer), else the target of a SCSI address
/// "host:channel:target:lun" named by deviceLink (the disk's "device" link target), else 0.
uint32_t parentAddress(const Platform::SysfsTree& sysfs, const std::string& usbDevice,
                       const std::string& deviceLink);

/// Whether the disk's medium is removable as the system sees it: the removable attribute, or
/// an SD card on the MMC bus.
bool isRemovableDisk(const Platform::SysfsTree& sysfs, const std::string& diskDevPath);

/// The serial number of a memory card on the MMC/SD bus as eight lower-case hex digits: the
/// card's serial attribute, else the product serial number inside its CID register. Empty for
/// a disk on any other bus (a USB card reader passes neither on) or a card that gives none.
std::string memoryCardSerial(const Platform::SysfsTree& sysfs, const std::string& diskDevPath);

/// The disk's logical block size from its queue; 512 when sysfs has none.
uint32_t logicalBlockSize(const Platform::SysfsTree& sysfs, const std::string& diskDevPath);

}  // namespace Devices::Linux
