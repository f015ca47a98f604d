/*
 * Bundles the sysfs tree, udev data and drive command transport of one set of roots, and answers
 * property and node path queries from them.
 */
#include "linux/SystemAccess.h"

namespace Devices::Linux
{

// The other members are built from FRoots because roots has been moved from, so FRoots must stay
// declared first in the class.
SystemAccess::SystemAccess(SystemRoots roots)
    : FRoots(std::move(roots)), FSysfs(FRoots.FSysfs), FUdev(FRoots.FUdevData), FDriveCommands(FRoots.FDriveCommands)
{
    // A transport given in the roots takes precedence.
    if (!FDriveCommands)
        FDriveCommands = Platform::makeSystemDriveCommandTransport();
}

std::map<std::string, std::string> SystemAccess::properties(const std::string& devPath) const
{
    return FUdev.properties(FSysfs, devPath);
}

std::string SystemAccess::nodePath(const std::string& devPath) const
{
    const std::map<std::string, std::string> values = FSysfs.uevent(devPath);
    const auto name = values.find("DEVNAME");
    std::string devName =
        name != values.end() ? name->second : Platform::SysfsTree::baseName(devPath);
    // DEVNAME is relative to /dev; refuse anything that would climb out of the node root.
    if (devName.empty() || devName.front() == '/' || devName.find("..") != std::string::npos)
        devName = Platform::SysfsTree::baseName(devPath);
    return FRoots.FDeviceNodes + "/" + devName;
}

}  // namespace Devices::Linux
