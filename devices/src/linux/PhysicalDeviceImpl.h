#pragma once
// A disk or drive of this machine: one object per whole-disk block node that enumeration
// found. Sizes come from the block layer (or sysfs when the node cannot be opened), hardware
// strings from udev and sysfs. Built once per rescan.

#include "linux/BlockNodeDeviceImpl.h"

#include "Devices/DeviceInfo.h"
#include "Devices/PhysicalDevice.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace DevOp
{
struct DeviceOperationContext;
}

namespace Devices::Linux
{

class PhysicalDeviceImpl : public BlockNodeDeviceImpl<PhysicalDevice>
{
public:
    /// logicalDevices: identifiers of the volumes the manager linked to this disk.
    PhysicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
                       std::vector<std::string> logicalDevices);

    EDeviceClass getDeviceClass() const override { return dcPhysical; }
    void refresh() override;
    bool containsPath(const char* path) const override;

    EPhysicalDeviceType getDeviceType() const override { return FDeviceType; }
    const char* getHardwareVendor() const override { return FHardwareVendor.c_str(); }
    const char* getHardwareModel() const override { return FHardwareModel.c_str(); }
    const char* getHardwareSerial() const override { return FHardwareSerial.c_str(); }
    const char* getHardwareRevision() const override { return FHardwareRevision.c_str(); }
    const char* getMediaSerial() const override { return FMediaSerial.c_str(); }
    bool isDevicePresent() const override { return FDevicePresent; }
    bool isMediaPresent() const override { return FReady; }
    EBusType getBusType() const override { return FBusType; }
    uint32_t getLogicalDeviceCount() const override;
    const char* getLogicalDeviceId(uint32_t index) const override;
    uint32_t getPortNumber() const override { return FPortNumber; }
    uint16_t getUSBVID() const override { return FUSBVID; }
    uint16_t getUSBPID() const override { return FUSBPID; }

    void describe(Log::ObjectDescriber& describer) const override;

    /// The bus type of an enumerator (bus) name; ata is btATAPI for optical drives.
    static EBusType busTypeOf(const std::string& enumeratorName, EInterfaceClass interfaceClass);

private:
    /// Vendor, model, serial and revision from udev's properties of the node (the record
    /// enumeration read), else from the sysfs attributes of the device behind it.
    void getHardwareInfo(const DeviceInfo& info);
    /// The drive's own model, serial and revision when it answers an identification (ATA
    /// IDENTIFY DEVICE, else NVMe Identify Controller); udev's texts stay otherwise.
    void identifyDrive();
    /// 512 bytes of ATA IDENTIFY DEVICE data: over HDIO on disks of the kernel's ATA layer,
    /// else as a command through the device-operation manager.
    [[nodiscard]] ErrorCodes::EResult getIdentifyData(std::span<uint8_t> data);
    /// 4096 bytes of NVMe Identify Controller data, from an NVMe namespace node.
    [[nodiscard]] ErrorCodes::EResult getNVMEIdentifyData(std::span<uint8_t> data);
    DevOp::DeviceOperationContext operationContext() const;
    /// Media state and sizes, node as querySizes takes it.
    void refreshSizes(Platform::BlockDevice& node);

    uint32_t FPortNumber = 0;
    uint16_t FUSBVID = 0;
    uint16_t FUSBPID = 0;
    EPhysicalDeviceType FDeviceType = pdtUnknown;
    std::string FHardwareVendor;
    std::string FHardwareModel;
    std::string FHardwareSerial;
    std::string FHardwareRevision;
    std::string FMediaSerial;
    bool FDevicePresent = false;
    EBusType FBusType = btUnknown;
    std::vector<std::string> FLogicalDevices;
    /// Cached identification answers; filled when word 2 (ATA) or the vendor id (NVMe) is not 0.
    std::array<uint8_t, 512> FIdentifyData{};
    std::vector<uint8_t> FNVMEIdentifyData;
};

}  // namespace Devices::Linux
