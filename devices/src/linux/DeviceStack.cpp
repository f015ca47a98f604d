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
#include <utility>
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

bool isThisMachine(const SystemAccess& access)
{
    return access.roots().FSysfs == "/sys";
}

/// The device that holds a file of the tree's machine (a loop device's backing file, a swap
/// file, a protected folder). The files of another machine's tree (a fixture) cannot be looked
/// at here: its own mount table places them.
std::string placeOf(const SystemAccess& access, const BlockIndex& index, const std::string& file)
{
    if (!isThisMachine(access)) {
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
            pending.push_back(placeOf(access, index, file));
        }
    }
}

/// The device a block-node path names: on this machine by the node's number, in a fixture
/// tree (whose nodes are plain files) by its name below the tree's node folder.
std::string nodeDevice(const SystemAccess& access, const BlockIndex& index, const std::string& path)
{
    if (isThisMachine(access)) {
        Platform::FileIdentity identity;
        if (Platform::fileIdentity(path, identity) == ErrorCodes::resOK && identity.FIsBlockDevice)
            return index.byNumber(identity.FNodeMajor, identity.FNodeMinor);
        return {};
    }
    const std::string& nodes = access.roots().FDeviceNodes;
    if (path.size() > nodes.size() + 1 && path.compare(0, nodes.size(), nodes) == 0 && path[nodes.size()] == '/')
        return index.byName(Files::fileNamePart(path));
    return {};
}

/// Whether two paths of this machine name one file.
bool sameFile(const std::string& a, const std::string& b)
{
    Platform::FileIdentity first;
    Platform::FileIdentity second;
    return Platform::fileIdentity(a, first) == ErrorCodes::resOK &&
           Platform::fileIdentity(b, second) == ErrorCodes::resOK && first.FMajor == second.FMajor &&
           first.FMinor == second.FMinor && first.FInode == second.FInode;
}

/// Answers whether a device rests on the target (is it, a partition of it, or stacked on
/// them), remembering the walks it made.
class RestsOn
{
public:
    RestsOn(const SystemAccess& access, const BlockIndex& index, std::string target)
        : FAccess(access), FIndex(index), FTarget(std::move(target))
    {
    }
    bool operator()(const std::string& devPath)
    {
        if (devPath.empty())
            return false;
        auto known = FKnown.find(devPath);
        if (known == FKnown.end()) {
            std::set<std::string> below;
            walk(FAccess, FIndex, devPath, below);
            known = FKnown.emplace(devPath, below.count(FTarget) != 0).first;
        }
        return known->second;
    }

private:
    const SystemAccess& FAccess;
    const BlockIndex& FIndex;
    std::string FTarget;
    std::map<std::string, bool> FKnown;
};

/// The device of a mount: its number, or for an anonymous one the device its source names.
std::string mountDevice(const BlockIndex& index, const Platform::MountEntry& entry)
{
    return entry.FMajor != 0 ? index.byNumber(entry.FMajor, entry.FMinor) : sourceDevice(index, entry.FSource);
}

/// The device of an active swap area: a partition by its node, a swap file by its place.
std::string swapDevice(const SystemAccess& access, const BlockIndex& index, const std::string& name)
{
    if (const std::string node = nodeDevice(access, index, name); !node.empty())
        return node;
    if (!isThisMachine(access) && name.rfind("/dev/", 0) == 0)
        return index.byName(Files::fileNamePart(name));
    return placeOf(access, index, name);
}

/// The first device built on the target or on one of its partitions, by its kernel name.
std::string firstHolder(const SystemAccess& access, const std::string& target)
{
    std::vector<std::string> devices{target};
    for (const std::string& partition : access.sysfs().children(target, "partition"))
        devices.push_back(partition);
    for (const std::string& device : devices) {
        Platform::DirectoryReader holders;
        if (holders.open(access.sysfs().fullPath(device) + "/holders") != 0)
            continue;
        Platform::DirectoryReader::Entry entry;
        while (holders.next(entry))
            if (entry.FName != "." && entry.FName != "..")
                return entry.FName;
    }
    return {};
}

std::string refusalOfFile(const SystemAccess& access, const std::string& path, const std::vector<ProtectedPlace>& places)
{
    std::vector<std::string> swaps;
    (void)Platform::readSwaps(access.roots().FSwaps, swaps);
    if (isThisMachine(access)) {
        for (const std::string& swap : swaps)
            if (sameFile(path, swap))
                return "it is active swap space (" + swap + ")";
        for (const ProtectedPlace& place : places)
            if (sameFile(path, place.FPath))
                return "it is " + place.FReason + " (" + place.FPath + ")";
    }
    return {};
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

std::string targetDevice(const SystemAccess& access, const std::string& identifier, const std::string& path)
{
    for (const char* prefix : {"PD:", "LD:"})
        if (identifier.rfind(prefix, 0) == 0)
            return identifier.substr(3);
    if (path.empty())
        return {};
    const BlockIndex index(access.sysfs());
    return nodeDevice(access, index, path);
}

std::vector<std::string> mountPointsOn(const SystemAccess& access, const std::string& target)
{
    const BlockIndex index(access.sysfs());
    RestsOn restsOnTarget(access, index, target);
    std::vector<std::string> points;
    const std::vector<Platform::MountEntry> table = mounts(access);
    for (auto entry = table.rbegin(); entry != table.rend(); ++entry)
        if (restsOnTarget(mountDevice(index, *entry)))
            points.push_back(entry->FMountPoint);
    return points;
}

std::string overwriteRefusal(const SystemAccess& access, const std::string& identifier, const std::string& path,
                             const std::vector<ProtectedPlace>& places)
{
    const std::string target = targetDevice(access, identifier, path);
    if (target.empty())
        return refusalOfFile(access, path, places);
    const BlockIndex index(access.sysfs());
    RestsOn restsOnTarget(access, index, target);
    for (const Platform::MountEntry& entry : mounts(access)) {
        const std::string& point = entry.FMountPoint;
        if ((point == "/" || point == "/boot" || point == "/boot/efi") && restsOnTarget(mountDevice(index, entry)))
            return point == "/" ? "it holds the running system (/)" : "it holds the boot files (" + point + ")";
    }
    std::vector<std::string> swaps;
    (void)Platform::readSwaps(access.roots().FSwaps, swaps);
    for (const std::string& swap : swaps)
        if (restsOnTarget(swapDevice(access, index, swap)))
            return "it holds active swap space (" + swap + ")";
    if (const std::string holder = firstHolder(access, target); !holder.empty())
        return "another device is built on it (" + holder + ": a volume group, RAID set or encrypted volume)";
    for (const ProtectedPlace& place : places)
        if (!place.FPath.empty() && restsOnTarget(placeOf(access, index, place.FPath)))
            return "it holds " + place.FReason + " (" + place.FPath + ")";
    return {};
}

}  // namespace Devices::Linux
