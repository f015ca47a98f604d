#pragma once
// A disk or drive of this machine: one object per whole-disk block node that enumeration
// found. Sizes come from the block layer (or sysfs when the node cannot be opened), hardware
// strings from udev and sysfs. Built once per rescan.

#include "linux/BlockNodeDeviceImpl.h"

#include "Devices/DeviceInfo.h"
#include "Devices/PhysicalDevice.h"

#include <string>
#include <vector>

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
};

}  // namespace Devices::Linux
