#pragma once
// Lists the present device nodes of one class and reads a DeviceInfo record for each: the
// sysfs block nodes of that kind, their udev properties, device nodes, parents and disk ranges.
// Made and dropped once per class within one rescan.

#include "Devices/DeviceInfo.h"

#include <cstddef>
#include <deque>

namespace Log
{
class ObjectDescriber;
}

namespace Devices
{

namespace Linux
{
class SystemAccess;
}

class DeviceEnumerator
{
public:
    /// Performs the whole enumeration. Floppy drives yield a volume for their medium only when
    /// floppyVolumes is set: opening a floppy node without a drive can stall for seconds.
    DeviceEnumerator(EInterfaceClass interfaceClass, const Linux::SystemAccess& access,
                     bool floppyVolumes = false);

    size_t count() const { return FDevices.size(); }
    /// The record at an index below count().
    const DeviceInfo& device(size_t index) const { return FDevices[index]; }

    void describe(Log::ObjectDescriber& describer) const;

private:
    void addDisk(const Linux::SystemAccess& access, const std::string& devPath,
                 EInterfaceClass kind);
    void addVolumes(const Linux::SystemAccess& access, const std::string& devPath,
                    EInterfaceClass kind, bool floppyVolumes);

    std::deque<DeviceInfo> FDevices;
};

}  // namespace Devices
