#pragma once
// A filter the device manager consults during a rescan. The system installs none; it is part
// of the manager's interface for callers that want to hide devices.

#include <string>

namespace Devices
{

class DeviceFilter
{
public:
    virtual ~DeviceFilter() = default;
    /// Given the disk's device path without any prefix; false drops the disk.
    virtual bool acceptPhysicalDevice(const std::string& instanceId) = 0;
    /// Given the volume's identifier ("LD:" + device path); false drops the volume.
    virtual bool acceptLogicalDevice(const std::string& identifier) = 0;
    /// False skips floppy drives.
    virtual bool acceptFloppyClass() = 0;
    /// False skips CD/DVD drives.
    virtual bool acceptCDDVDClass() = 0;
};

}  // namespace Devices
