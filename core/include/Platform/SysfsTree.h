#pragma once
// Read access to a sysfs tree by device path. The root is normally "/sys"; tests hand in a
// folder that mirrors its layout (directories, attribute files and the class symlinks).
//
// A device path is what udev calls DEVPATH: the device's folder below the root, starting with
// "/devices/" (for example "/devices/virtual/block/loop0"). Nothing here follows a device
// path outside the root.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform
{

class SysfsTree
{
public:
    explicit SysfsTree(std::string root = "/sys");

    const std::string& root() const { return FRoot; }

    /// The folder of a device path in the file system (root + device path).
    std::string fullPath(const std::string& devPath) const;

    /// Device paths of the members of a class ("block" lists /sys/class/block), sorted by
    /// device path. Entries whose link leads outside the root are left out.
    std::vector<std::string> classDevices(const std::string& className) const;

    /// A text attribute without its trailing line feeds; nothing when the file is missing or
    /// unreadable. At most maxBytes are read.
    std::optional<std::string> attribute(const std::string& devPath, const std::string& name,
                                         size_t maxBytes = 4096) const;

    /// A numeric attribute in decimal (leading and trailing blanks allowed).
    std::optional<uint64_t> numberAttribute(const std::string& devPath,
                                            const std::string& name) const;

    /// The last component of a symlink's target below the device ("subsystem" -> "block",
    /// "driver" -> "sd"); empty when there is no such link.
    std::string linkName(const std::string& devPath, const std::string& name) const;

    /// The device path that a symlink below the device leads to ("device" of a block node);
    /// empty when there is no such link or it leads outside the root.
    std::string linkTarget(const std::string& devPath, const std::string& name) const;

    /// The KEY=VALUE lines of the device's uevent file.
    std::map<std::string, std::string> uevent(const std::string& devPath) const;

    /// Sub-folders of a device that hold a file of the given name (the partitions of a disk
    /// hold "partition"), as device paths sorted by name.
    std::vector<std::string> children(const std::string& devPath,
                                      const std::string& requiredFile) const;

    /// The device path one level up; empty for "/devices" and above.
    static std::string parentPath(const std::string& devPath);

    /// The last component of a device path ("sda1").
    static std::string baseName(const std::string& devPath);

private:
    /// Maps a resolved file-system path back to a device path; empty outside the root.
    std::string toDevPath(const std::string& resolved) const;

    std::string FRoot;
};

}  // namespace Platform
