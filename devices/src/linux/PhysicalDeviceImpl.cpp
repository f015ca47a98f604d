#include "linux/PhysicalDeviceImpl.h"

#include "linux/DeviceManagerImpl.h"
#include "linux/DeviceStack.h"
#include "linux/SysfsRules.h"
#include "linux/UdevText.h"

#include "Devices/LogicalDevice.h"
#include "Log/Log.h"
#include "Platform/BlockDevice.h"
#include "Utils/ByteOrder.h"
#include "Utils/StringUtils.h"

namespace Devices::Linux
{
namespace
{

// The unit serial number page of a SCSI device (VPD page 0x80): a 4-byte header whose last
// two bytes give the length of the serial that follows. Padding spaces are dropped.
std::string serialFromVpdPage(const std::string& page)
{
    if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80)
        return {};
    const size_t length = Utils::fromBigEndian16(page.data() + 2);
    if (length > page.size() - 4)
        return {};
    const std::string serial = Utils::trim(page.substr(4, length), " ");
    for (char c : serial)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return {};
    return serial;
}

}  // namespace

PhysicalDeviceImpl::PhysicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
                                       std::vector<std::string> logicalDevices)
    : BlockNodeDeviceImpl(manager),
      FPortNumber(info.FParentAddress),
      FUSBVID(info.FUSBVendorID),
      FUSBPID(info.FUSBProductID),
      FLogicalDevices(std::move(logicalDevices))
{
    FSysfsPath = info.FInstanceID;
    FIdentifier = "PD:" + info.FInstanceID;
    switch (info.FClass) {
    case icDisk:
        if (info.FDiskDIPaths.empty())
            return;
        FNodePath = *info.FDiskDIPaths.begin();
        FDeviceType = isRemovableDisk(FManager->access().sysfs(), FSysfsPath) ? pdtRemovableDisk
                                                                              : pdtFixedDisk;
        for (const std::string& id : FLogicalDevices) {
            const LogicalDevice* volume = FManager->findLogicalDevice(id.c_str());
            if (volume && volume->getDeviceType() == ldtRemovableDisk)
                FDeviceType = pdtRemovableDisk;
        }
        break;
    case icCDROM:
        if (info.FCDROMDIPaths.empty())
            return;
        FNodePath = *info.FCDROMDIPaths.begin();
        FDeviceType = pdtCDDVD;
        break;
    case icFloppy:
        if (info.FFloppyDIPaths.empty())
            return;
        FNodePath = *info.FFloppyDIPaths.begin();
        FDeviceType = pdtFloppy;
        break;
    default:
        return;
    }
    FDevicePresent = true;
    FUniquePath = FNodePath;
    FBusType = busTypeOf(info.FEnumeratorName, info.FClass);
    {
        Platform::BlockDevice node;
        probeAccess(node);
        refreshSizes(node);
    }
    getHardwareInfo(info);
}

EBusType PhysicalDeviceImpl::busTypeOf(const std::string& name, EInterfaceClass interfaceClass)
{
    if (name == "usb")
        return btUSB;
    if (name == "ata")
        return interfaceClass == icCDROM ? btATAPI : btSATA;
    if (name == "scsi")
        return btSCSI;
    if (name == "nvme")
        return btNVME;
    if (name == "loop")
        return btLoopback;
    if (name == "floppy")
        return btFloppy;
    if (name == "ieee1394")
        return btFireWire;
    return btOther;
}

void PhysicalDeviceImpl::refresh()
{
    Platform::BlockDevice node;
    if (!FNodePath.empty())
        (void)node.open(FNodePath, Platform::BlockDevice::accRead, true);
    refreshSizes(node);
}

void PhysicalDeviceImpl::refreshSizes(Platform::BlockDevice& node)
{
    // Linux offers no query for a medium's own serial number.
    FMediaSerial.clear();
    FReady = querySizes(FSysfsPath, node, FBlockSize, FBlockCount);
    FReadOnly = !(FReady && FDeviceType != pdtCDDVD) || isWriteProtected();
}

void PhysicalDeviceImpl::getHardwareInfo(const DeviceInfo& info)
{
    const Platform::SysfsTree& sysfs = FManager->access().sysfs();
    const std::string device = sysfs.linkTarget(FSysfsPath, "device");
    auto deviceAttribute = [&](const char* name) {
        return device.empty() ? std::string() : sysfs.attribute(device, name).value_or("");
    };
    auto firstOf = [](std::initializer_list<std::string> candidates) {
        for (const std::string& candidate : candidates)
            if (!candidate.empty())
                return candidate;
        return std::string();
    };

    // udev's encoded forms keep the drive's own spelling; the plain ones have "_" for spaces.
    const std::string vendorEnc = info.property("ID_VENDOR_ENC");
    const std::string modelEnc = info.property("ID_MODEL_ENC");
    FHardwareVendor = firstOf({vendorEnc.empty() ? std::string() : decodeUdevText(vendorEnc),
                               info.property("ID_VENDOR"), deviceAttribute("vendor")});
    FHardwareModel = firstOf({modelEnc.empty() ? std::string() : decodeUdevText(modelEnc),
                              info.property("ID_MODEL"), deviceAttribute("model"),
                              deviceAttribute("name")});
    FHardwareSerial = firstOf({info.property("ID_SERIAL_SHORT"), deviceAttribute("serial")});
    if (FHardwareSerial.empty() && !device.empty())
        FHardwareSerial = serialFromVpdPage(sysfs.attribute(device, "vpd_pg80", 1024).value_or(""));
    FHardwareRevision = firstOf({info.property("ID_REVISION"), deviceAttribute("rev"),
                                 deviceAttribute("firmware_rev"), deviceAttribute("fwrev")});
    KX_LOG_THIS(Log::llDebug) << FIdentifier << ": Vendor '" << FHardwareVendor << "' Model '"
                              << FHardwareModel << "' Serial '" << FHardwareSerial
                              << "' Revision '" << FHardwareRevision << "'";
}

bool PhysicalDeviceImpl::containsPath(const char* path) const
{
    if (!path || !*path || FSysfsPath.empty())
        return false;
    // The walk goes from a partition to its disk, and through mapper, RAID and loop devices.
    return devicesBelowPath(FManager->access(), path).count(FSysfsPath) != 0;
}

uint32_t PhysicalDeviceImpl::getLogicalDeviceCount() const
{
    return static_cast<uint32_t>(FLogicalDevices.size());
}

const char* PhysicalDeviceImpl::getLogicalDeviceId(uint32_t index) const
{
    return index < FLogicalDevices.size() ? FLogicalDevices[index].c_str() : nullptr;
}

void PhysicalDeviceImpl::describe(Log::ObjectDescriber& describer) const
{
    PhysicalDevice::describe(describer);
    describer.field("FLogicalDevices", FLogicalDevices);
}

}  // namespace Devices::Linux
