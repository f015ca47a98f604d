/*
 * Collects the udev properties of a device into a map, from one of two sources. With a data folder
 * set, the uevent values from sysfs are overlaid with the device's entry file in that folder.
 * Without one, libudev is asked, and the uevent values alone are the answer when it gives no
 * context or no device. The libudev context is created on first need and kept for later calls.
 */
#include "Platform/UdevDatabase.h"

#include "Platform/SmallFile.h"
#include "Platform/SysfsTree.h"

#include <libudev.h>

namespace Platform
{
namespace
{

// A device's database entry is a few KiB even with many symlinks.
constexpr size_t kMaxEntryBytes = 256u << 10;

}  // namespace

struct UdevDatabase::Context
{
    udev* FUdev = nullptr;
    ~Context()
    {
        if (FUdev)
            udev_unref(FUdev);
    }
};

UdevDatabase::UdevDatabase(std::string dataFolder) : FDataFolder(std::move(dataFolder)) {}

// Defaulted here, where Context is a complete type, so that its destructor can run and drop the
// libudev reference.
UdevDatabase::~UdevDatabase() = default;

std::map<std::string, std::string> UdevDatabase::properties(const SysfsTree& sysfs,
                                                            const std::string& devPath) const
{
    return FDataFolder.empty() ? fromLibudev(sysfs, devPath) : fromFolder(sysfs, devPath);
}

std::map<std::string, std::string> UdevDatabase::fromFolder(const SysfsTree& sysfs,
                                                            const std::string& devPath) const
{
    std::map<std::string, std::string> values = sysfs.uevent(devPath);
    // emplace leaves a DEVPATH that uevent already supplied.
    values.emplace("DEVPATH", devPath);
    const auto major = values.find("MAJOR");
    const auto minor = values.find("MINOR");
    if (major == values.end() || minor == values.end())
        return values;
    std::string text;
    // Block device entries are named by number: major 8 and minor 1 give "/b8:1". A device without
    // both numbers, or without a readable entry, keeps its plain uevent values.
    const std::string file = FDataFolder + "/b" + major->second + ":" + minor->second;
    if (readSmallFile(file, kMaxEntryBytes, text) != ErrorCodes::resOK)
        return values;
    std::string links;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // A useful line is a type letter, a colon and at least one more character.
        if (line.size() < 3 || line[1] != ':')
            continue;
        if (line[0] == 'E') {
            const size_t equals = line.find('=', 2);
            // The search starts behind "E:", so an '=' at index 2 means an empty name and is
            // skipped. Only the first '=' splits; later ones stay in the value.
            if (equals != std::string::npos && equals > 2)
                values[line.substr(2, equals - 2)] = line.substr(equals + 1);
        } else if (line[0] == 'S') {
            if (!links.empty())
                links += ' ';
            links += "/dev/" + line.substr(2);
        }
    }
    // Set after the loop, so links gathered from S lines replace a DEVLINKS value from elsewhere.
    if (!links.empty())
        values["DEVLINKS"] = links;
    return values;
}

std::map<std::string, std::string> UdevDatabase::fromLibudev(const SysfsTree& sysfs,
                                                             const std::string& devPath) const
{
    std::map<std::string, std::string> values;
    if (!FContext) {
        FContext = std::make_unique<Context>();
        // A failed udev_new leaves a Context holding null, so later calls go straight to the
        // uevent values without trying again.
        FContext->FUdev = udev_new();
    }
    if (!FContext->FUdev)
        return sysfs.uevent(devPath);
    udev_device* device =
        udev_device_new_from_syspath(FContext->FUdev, sysfs.fullPath(devPath).c_str());
    if (!device)
        return sysfs.uevent(devPath);
    // The list belongs to the device, so names and values are copied into the map before the
    // device is released.
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry;
         entry = udev_list_entry_get_next(entry)) {
        const char* name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (name)
            values[name] = value ? value : "";
    }
    udev_device_unref(device);
    return values;
}

}  // namespace Platform
