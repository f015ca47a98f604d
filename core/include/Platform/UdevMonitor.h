#pragma once
// The kernel's and udev's announcements of block devices that come, go or change, read from a
// netlink socket through libudev. The socket listens to udev's own messages when udevd runs
// (its rules have then run, so file-system properties are known) and to the kernel's
// otherwise; only the subsystem "block" is passed on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Platform
{

/// One announcement, with the fields a device-change watcher looks at.
struct UdevEvent
{
    std::string FAction;     ///< "add", "remove", "change", "bind", ...
    std::string FSubsystem;  ///< "block" for disks and partitions
    std::string FDevType;    ///< "disk" or "partition"
    std::string FSysName;    ///< the kernel name, "loop0", "sdb1"
    std::string FDevPath;    ///< the sysfs path below /sys, "/devices/virtual/block/loop0"
    std::string FFsType;     ///< ID_FS_TYPE when udev probed a file system, else empty
    bool FDiskMediaChange = false;  ///< DISK_MEDIA_CHANGE=1: a medium was inserted or removed
    std::optional<uint64_t> FSizeSectors;  ///< sysfs "size" when readable (not after removal)
};

/// Where device announcements come from; tests hand in a fake.
class DeviceEventSource
{
public:
    virtual ~DeviceEventSource() = default;
    /// A descriptor that becomes readable when announcements wait.
    [[nodiscard]] virtual int descriptor() const = 0;
    /// Takes one waiting announcement without blocking; false when none waits.
    virtual bool receive(UdevEvent& event) = 0;
};

/// The system's monitor of block devices, or null when no netlink socket could be opened.
[[nodiscard]] std::unique_ptr<DeviceEventSource> openUdevMonitor();

/// Whether udevd runs (its control socket exists), so that its messages are the ones to hear.
[[nodiscard]] bool udevDaemonRuns();

}  // namespace Platform
