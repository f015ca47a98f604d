#pragma once
// The device manager of this machine: lists disks and volumes from sysfs, udev and the mount
// table (all below injectable roots), links each volume to its disk, and keeps image files.

#include "Devices/DeviceManager.h"
#include "linux/SystemAccess.h"
#include "linux/SystemRoots.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Devices::Linux
{

class LogicalDeviceImpl;
class PhysicalDeviceImpl;
class VirtualDeviceImpl;

class DeviceManagerImpl : public DeviceManager
{
public:
    explicit DeviceManagerImpl(SystemRoots roots = {});
    ~DeviceManagerImpl() override;
    DeviceManagerImpl(const DeviceManagerImpl&) = delete;
    DeviceManagerImpl& operator=(const DeviceManagerImpl&) = delete;

    void setIncludeFloppies(bool include) override { FIncludeFloppies = include; }
    void setIncludeCDDVD(bool include) override { FIncludeCDDVD = include; }
    void setFilter(DeviceFilter* filter) override { FFilter = filter; }
    [[nodiscard]] ErrorCodes::EResult rescanDevices() override;
    uint32_t physicalDeviceCount() const override;
    PhysicalDevice* findPhysicalDevice(const char* identifier) const override;
    PhysicalDevice* physicalDevice(uint32_t index) const override;
    uint32_t logicalDeviceCount() const override;
    LogicalDevice* findLogicalDevice(const char* identifier) const override;
    LogicalDevice* logicalDevice(uint32_t index) const override;
    uint32_t virtualDeviceCount() const override;
    VirtualDevice* findVirtualDevice(const char* identifier) const override;
    VirtualDevice* virtualDevice(uint32_t index) const override;
    [[nodiscard]] ErrorCodes::EResult addVirtualDevice(const char* fileName, uint64_t beginOffset,
                                                       uint64_t endOffset,
                                                       uint32_t blockSize) override;
    [[nodiscard]] ErrorCodes::EResult removeVirtualDevice(const char* fileName) override;
    void releaseBlockReader(Utils::BlockReader* reader) override;
    void releaseBlockWriter(Utils::BlockWriter* writer) override;
    [[nodiscard]] std::string findOverwriteRefusal(const std::string& identifier, const std::string& path,
                                                   const std::vector<ProtectedPlace>& places) const override;
    [[nodiscard]] std::vector<std::string> mountPointsOn(const std::string& identifier,
                                                         const std::string& path) const override;

    /// Fills the map from the mount table: volume name ("major:minor") to mount point, each
    /// mount point ending in "/". Under one name the mount points come in text order.
    void buildMountPointMap(std::multimap<std::string, std::string>& map) const;
    /// The mount points stored under a volume name, in stored order (exact comparison).
    void getMountPoints(const std::string& volumeName, std::vector<std::string>& mountPoints) const;

    const SystemAccess& access() const { return FAccess; }

private:
    DeviceFilter* FFilter = nullptr;
    bool FIncludeCDDVD = true;
    bool FIncludeFloppies = false;
    std::vector<std::unique_ptr<PhysicalDeviceImpl>> FPhysicalDeviceList;
    std::vector<std::unique_ptr<LogicalDeviceImpl>> FLogicalDeviceList;
    std::vector<std::unique_ptr<VirtualDeviceImpl>> FVirtualDeviceList;
    std::multimap<std::string, std::string> FMountPointMap;
    SystemAccess FAccess;
};

}  // namespace Devices::Linux
