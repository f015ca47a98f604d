/*
 * Delivers block device events from a libudev monitor as UdevEvent values. openUdevMonitor builds
 * the context and the filtered monitor, then hands both to a UdevMonitor object, which releases
 * them when destroyed. The descriptor can be polled for readiness, and receive takes one event per
 * call until it returns false.
 */
#include "Platform/UdevMonitor.h"

#include <libudev.h>

#include <charconv>
#include <cstring>
#include <filesystem>

namespace Platform
{
namespace
{

// libudev returns null for an absent value, from which a std::string must not be built.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

class UdevMonitor : public DeviceEventSource
{
public:
    // Takes over one reference to each handle; the destructor gives them back.
    UdevMonitor(udev* context, udev_monitor* monitor) : FUdev(context), FMonitor(monitor) {}
    ~UdevMonitor() override
    {
        udev_monitor_unref(FMonitor);
        udev_unref(FUdev);
    }
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    int descriptor() const override { return udev_monitor_get_fd(FMonitor); }

    bool receive(UdevEvent& event) override
    {
        // The socket is non-blocking: null means nothing waits (or a message was malformed,
        // which libudev drops).
        udev_device* device = udev_monitor_receive_device(FMonitor);
        if (!device)
            return false;
        // Clears what a reused event still holds, as the size below is set only when it can be
        // read.
        event = UdevEvent();
        event.FAction = text(udev_device_get_action(device));
        event.FSubsystem = text(udev_device_get_subsystem(device));
        event.FDevType = text(udev_device_get_devtype(device));
        event.FSysName = text(udev_device_get_sysname(device));
        event.FDevPath = text(udev_device_get_devpath(device));
        event.FFsType = text(udev_device_get_property_value(device, "ID_FS_TYPE"));
        event.FDiskMediaChange = text(udev_device_get_property_value(device, "DISK_MEDIA_CHANGE")) == "1";
        // A removed device's sysfs attributes can no longer be relied on, so its size is not asked
        // for.
        if (event.FAction != "remove") {
            const std::string size = text(udev_device_get_sysattr_value(device, "size"));
            uint64_t sectors = 0;
            const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), sectors);
            // A missing attribute gives empty text, which fails to parse and leaves the size at
            // its default.
            if (error == std::errc() && end != size.data())
                event.FSizeSectors = sectors;
        }
        udev_device_unref(device);
        return true;
    }

private:
    udev* FUdev;
    udev_monitor* FMonitor;
};

}  // namespace

bool udevDaemonRuns()
{
    std::error_code ignored;
    return std::filesystem::exists("/run/udev/control", ignored);
}

std::unique_ptr<DeviceEventSource> openUdevMonitor()
{
    udev* context = udev_new();
    if (!context)
        return nullptr;
    // The daemon sends "udev" events after its rules have run, with properties such as ID_FS_TYPE
    // added. With no daemon that group stays silent, so the bare kernel events are used.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, udevDaemonRuns() ? "udev" : "kernel");
    if (!monitor) {
        udev_unref(context);
        return nullptr;
    }
    // The filter goes in before receiving starts, so events of other subsystems are not queued.
    // The null devtype admits both disks and partitions.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        // No UdevMonitor owns the handles yet, so each failure path releases them itself.
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevMonitor>(context, monitor);
}

}  // namespace Platform
