#pragma once
// The system sources of one device manager, shared by the enumeration and the device objects.

#include "linux/SystemRoots.h"

#include "Platform/DriveCommandTransport.h"
#include "Platform/SysfsTree.h"
#include "Platform/UdevDatabase.h"

#include <map>
#include <string>

namespace Devices::Linux
{

class SystemAccess
{
public:
    explicit SystemAccess(SystemRoots roots);

    const SystemRoots& roots() const { return FRoots; }
    const Platform::SysfsTree& sysfs() const { return FSysfs; }
    Platform::DriveCommandTransport& driveCommands() const { return *FDriveCommands; }

    /// udev's properties of a device path.
    std::map<std::string, std::string> properties(const std::string& devPath) const;

    /// The device node of a device path: the node root followed by its DEVNAME (the kernel
    /// name when the uevent has none).
    std::string nodePath(const std::string& devPath) const;

private:
    SystemRoots FRoots;
    Platform::SysfsTree FSysfs;
    Platform::UdevDatabase FUdev;
    std::shared_ptr<Platform::DriveCommandTransport> FDriveCommands;
};

}  // namespace Devices::Linux
