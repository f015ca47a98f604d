#pragma once
// Which block devices a file system rests on: its own device, the disk of a partition, and
// everything below a device-mapper, md (RAID) or loop device, down to the bottom. Backup, wipe
// and the scratch space use it to keep their files off the device they read or overwrite,
// whatever the path's text says.

#include "Devices/DeviceManager.h"

#include <set>
#include <string>
#include <vector>

namespace Devices::Linux
{

class SystemAccess;

/// The sysfs device paths below (and including) the block device devPath: the disk of a
/// partition, the members listed in its "slaves" folder, and the device that holds a loop
/// device's backing file (a block device node, or the file system of a plain file), each
/// followed in turn. The walk is bounded; a device that cannot be read ends its branch.
[[nodiscard]] std::set<std::string> devicesBelow(const SystemAccess& access, const std::string& devPath);

/// The same for the file system that holds the path (the path itself, or its nearest existing
/// folder): its device by stat, or for a file system without a device of its own (btrfs
/// subvolumes, the major number 0) the device its mount names. The path is one of this
/// machine; empty when no block device of the tree holds it.
[[nodiscard]] std::set<std::string> devicesBelowPath(const SystemAccess& access, const std::string& path);

/// The block device a job's target names: the sysfs device path of a "PD:" or "LD:"
/// identifier, else the device of a path that is a block node; empty for anything else.
[[nodiscard]] std::string targetDevice(const SystemAccess& access, const std::string& identifier,
                                       const std::string& path);

/// See DeviceManager::mountPointsOn; target as targetDevice gives it.
[[nodiscard]] std::vector<std::string> mountPointsOn(const SystemAccess& access, const std::string& target);

/// See DeviceManager::findOverwriteRefusal.
[[nodiscard]] std::string overwriteRefusal(const SystemAccess& access, const std::string& identifier,
                                           const std::string& path, const std::vector<ProtectedPlace>& places);

}  // namespace Devices::Linux
