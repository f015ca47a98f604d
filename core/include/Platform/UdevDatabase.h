#pragma once
// The properties udev keeps for a device (ID_BUS, ID_MODEL, ID_SERIAL_SHORT, ID_FS_LABEL...):
// the kernel's uevent values merged with what udev's rules added.
//
// Without a data folder the running system's database is asked through libudev. With one, the
// folder is read as udev writes it (/run/udev/data: a file "b<major>:<minor>" per block device
// with "E:KEY=VALUE" and "S:symlink" lines), so tests can hand in their own.

#include <map>
#include <memory>
#include <string>

namespace Platform
{

class SysfsTree;

class UdevDatabase
{
public:
    /// dataFolder empty: the system's database through libudev.
    explicit UdevDatabase(std::string dataFolder = {});
    ~UdevDatabase();
    UdevDatabase(const UdevDatabase&) = delete;
    UdevDatabase& operator=(const UdevDatabase&) = delete;

    /// The device's properties. DEVLINKS holds the device's symlinks below /dev, separated by
    /// spaces, as libudev reports them. A device udev does not know has only its uevent values;
    /// an unreadable one has none. Missing values are simply absent.
    std::map<std::string, std::string> properties(const SysfsTree& sysfs,
                                                  const std::string& devPath) const;

private:
    std::map<std::string, std::string> fromFolder(const SysfsTree& sysfs,
                                                  const std::string& devPath) const;
    std::map<std::string, std::string> fromLibudev(const SysfsTree& sysfs,
                                                   const std::string& devPath) const;

    std::string FDataFolder;
    struct Context;
    mutable std::unique_ptr<Context> FContext;  ///< the libudev context, made on first use
};

}  // namespace Platform
