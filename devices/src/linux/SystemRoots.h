#pragma once
// Where the device code reads the system: the sysfs tree, udev's database, the mount table
// and the device nodes. Tests point these at fixture trees.

#include <memory>
#include <string>

namespace Platform
{
class DriveCommandTransport;
}

namespace Devices::Linux
{

struct SystemRoots
{
    std::string FSysfs = "/sys";
    /// udev's data folder; empty asks the running system's udev through libudev.
    std::string FUdevData;
    std::string FMountInfo = "/proc/self/mountinfo";
    /// The active swap areas.
    std::string FSwaps = "/proc/swaps";
    std::string FDeviceNodes = "/dev";
    /// How drive commands reach the drives; null takes the kernel's.
    std::shared_ptr<Platform::DriveCommandTransport> FDriveCommands;
};

}  // namespace Devices::Linux
