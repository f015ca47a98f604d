#pragma once
// Where the device code reads the system: the sysfs tree, udev's database, the mount table
// and the device nodes. Tests point these at fixture trees.

#include <string>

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
};

}  // namespace Devices::Linux
