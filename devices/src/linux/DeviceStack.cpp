#include "linux/DeviceStack.h"

#include "linux/SystemAccess.h"

#include "Files/Paths.h"
#include "Platform/FileIdentity.h"
#include "Platform/FileSystem.h"
#include "Platform/MountInfo.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Devices::Linux
{

namespace
{

// Stacks of mapper, RAID and loop devices are a few levels deep; a bound keeps a looped or
// hostile tree from running on.
constexpr size_t MaxStackedDevices = 256;

std::string numberText(uint32_t major, uint32_t minor)
{
    return std::to_string(major) + ":" + std::to_string(minor);
}

/// Block devices of the tree by "major:minor" and by kernel name.
struct BlockIndex
{
    explicit BlockIndex(const Platform::SysfsTree& sysfs)
    {
        for (const std::string& devPath : sysfs.classDevices("block")) {
            FByName[Platform::SysfsTree::baseName(devPath)] = devPath;
            if (std::optional<std::string> number = sysfs.attribute(devPath, "dev", 64))
                FByNumber[*number] = devPath;
        }
    }
    std::string byNumber(uint32_t major, uint32_t minor) const
    {
        const auto found = FByNumber.find(numberText(major, minor));
        return found == FByNumber.end() ? std::string() : found->second;
    }
    std::string byName(const std::string& name) const
    {
        const auto found = FByName.find(name);
        return found == FByName.end() ? std::string() : found->second;
    }

    std::map<std::string, std::string> FByNumber;
    std::map<std::string, std::string> FByName;
};

std::vector<Platform::MountEntry> mounts(const SystemAccess& access)
{
    std::vector<Platform::MountEntry> entries;
    (void)Platform::readMountInfo(access.roots().FMountInfo, entries);
    return entries;
}

/// The block device a mount's source names ("/dev/sda1", "/dev/mapper/x" through its link).
std::string sourceDevice(const BlockIndex& index, const std::string& source)
{
    if (source.rfind("/dev/", 0) != 0)
        return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(source.c_str(), nullptr), &std::free);
    const std::string name = Files::fileNamePart(resolved ? std::string(resolved.get()) : source);
    return index.byName(name);
}

/// The device of the file system at a mount of the table whose point is the longest prefix of
/// the path.
std::string deviceByMountTable(const BlockIndex& index, const std::vector<Platform::MountEntry>& table,
                               const std::string& path)
{
    const Platform::MountEntry* best = nullptr;
    for (const Platform::MountEntry& entry : table) {
        const std::string& point = entry.FMountPoint;
        const bool under = point == "/" || (path.compare(0, point.size(), point) == 0 &&
                                            (path.size() == point.size() || path[point.size()] == '/'));
        if (under && (!best || point.size() >= best->FMountPoint.size()))
            best = &entry;
    }
    if (!best)
        return {};
    if (best->FMajor != 0)
        return index.byNumber(best->FMajor, best->FMinor);
    return sourceDevice(index, best->FSource);
}

/// The block device that holds a path of this machine: a block node stands for itself,
/// anything else for the file system it lies on (its nearest existing folder for a path that
/// does not exist yet).
std::string placeOnThisMachine(const SystemAccess& access, const BlockIndex& index, const std::string& path)
{
    Platform::FileIdentity identity;
    if (Platform::fileIdentity(path, identity) == ErrorCodes::resOK && identity.FIsBlockDevice)
        return index.byNumber(identity.FNodeMajor, identity.FNodeMinor);
    if (Platform::placeIdentity(path, identity) != ErrorCodes::resOK)
        return {};
    if (identity.FMajor != 0)
        return index.byNumber(identity.FMajor, identity.FMinor);
    // An anonymous device (btrfs, overlay): its mount names the device beneath.
    for (const Platform::MountEntry& entry : mounts(access))
        if (entry.FMajor == 0 && entry.FMinor == identity.FMinor)
            return sourceDevice(index, entry.FSource);
    return {};
}

/// The device that holds a loop device's backing file. The backing files of another machine's
/// tree (a fixture) cannot be looked at here: its own mount table places them.
std::string backingDevice(const SystemAccess& access, const BlockIndex& index, const std::string& file)
{
    if (access.roots().FSysfs != "/sys") {
        if (const std::string node = sourceDevice(index, file); !node.empty())
            return node;
        return deviceByMountTable(index, mounts(access), file);
    }
    return placeOnThisMachine(access, index, file);
}

void walk(const SystemAccess& access, const BlockIndex& index, const std::string& top, std::set<std::string>& found)
{
    const Platform::SysfsTree& sysfs = access.sysfs();
    std::vector<std::string> pending{top};
    while (!pending.empty() && found.size() < MaxStackedDevices) {
        const std::string devPath = pending.back();
        pending.pop_back();
        if (devPath.empty() || !found.insert(devPath).second)
            continue;
        if (sysfs.attribute(devPath, "partition", 64))
            pending.push_back(Platform::SysfsTree::parentPath(devPath));
        Platform::DirectoryReader slaves;
        if (slaves.open(sysfs.fullPath(devPath) + "/slaves") == 0) {
            Platform::DirectoryReader::Entry entry;
            while (slaves.next(entry))
                if (entry.FName != "." && entry.FName != "..")
                    pending.push_back(index.byName(entry.FName));
        }
        if (std::optional<std::string> backing = sysfs.attribute(devPath, "loop/backing_file")) {
            // The kernel marks a backing file that was deleted meanwhile.
            std::string file = *backing;
            const std::string deleted = " (deleted)";
            if (file.size() > deleted.size() && file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
                file.resize(file.size() - deleted.size());
            pending.push_back(backingDevice(access, index, file));
        }
    }
}

}  // namespace

std::set<std::string> devicesBelow(const SystemAccess& access, const std::string& devPath)
{
    std::set<std::string> found;
    const BlockIndex index(access.sysfs());
    walk(access, index, devPath, found);
    return found;
}

std::set<std::string> devicesBelowPath(const SystemAccess& access, const std::string& path)
{
    std::set<std::string> found;
    if (path.empty())
        return found;
    const BlockIndex index(access.sysfs());
    walk(access, index, placeOnThisMachine(access, index, path), found);
    return found;
}

}  // namespace Devices::Linux
