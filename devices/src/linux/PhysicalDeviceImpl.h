#pragma once
// A disk or drive of this machine: one object per whole-disk block node that enumeration
// found. Sizes come from the block layer (or sysfs when the node cannot be opened), hardware
// strings from udev and sysfs. Built once per rescan.

#include "Devices/DeviceInfo.h"
#include "Devices/PhysicalDevice.h"

#include <string>
#include <vector>

namespace Devices::Linux
{

class DeviceManagerImpl;

class PhysicalDeviceImpl : public PhysicalDevice
{
public:
    /// logicalDevices: identifiers of the volumes the manager linked to this disk.
    PhysicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
                       std::vector<std::string> logicalDevices);

    DeviceManager* getManager() const override;
    EDeviceClass getDeviceClass() const override { return dcPhysical; }
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FUniquePath.c_str(); }
    const char* getPropertyIdentifier() const override { return FPropertyIdentifier.c_str(); }
    bool hasReadAccess() const override { return FReadAccess; }
    bool hasWriteAccess() const override { return FWriteAccess; }
    bool isReadOnly() const override { return FReadOnly; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }
    void refresh() override;
    [[nodiscard]] ErrorCodes::EResult
    createBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override;
    [[nodiscard]] ErrorCodes::EResult
    createBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) override;
    bool isSystemDevice() const override { return true; }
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
    [[nodiscard]] bool getSizes(uint32_t& blockSize, uint64_t& blockCount);
    void getHardwareInfo();
    void probeAccess();

    DeviceManagerImpl* FManager;
    std::string FIdentifier;
    std::string FUniquePath;
    std::string FPropertyIdentifier;
    bool FReadOnly = true;
    bool FReady = false;
    uint32_t FBlockSize = 0;
    uint32_t FOptimalBlockCount = 0;
    uint64_t FBlockCount = 0;
    std::string FDevicePath;  ///< the node every open uses
    std::string FSysfsPath;   ///< the device path below the sysfs root
    bool FReadAccess = false;
    bool FWriteAccess = false;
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
    std::string FEnumeratorName;
    std::map<std::string, std::string> FProperties;
};

}  // namespace Devices::Linux
