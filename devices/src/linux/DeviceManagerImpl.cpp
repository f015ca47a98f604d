/*
 * Keeps the lists of physical, logical and virtual devices and owns the objects in them. A rescan
 * reads the mount table, gathers records through DeviceEnumerator, links disks to volumes and only
 * then builds the device objects from the linked records. Physical and logical devices refer to
 * each other by key strings rather than pointers, and the find methods resolve those keys. Virtual
 * devices are image files added and removed by the caller, and a rescan leaves them alone.
 */
#include "linux/DeviceManagerImpl.h"

#include "linux/DeviceEnumerator.h"
#include "linux/DeviceStack.h"
#include "linux/LogicalDeviceImpl.h"
#include "linux/PhysicalDeviceImpl.h"
#include "linux/VirtualDeviceImpl.h"

#include "Devices/DeviceFilter.h"
#include "ErrorCodes/EResult.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "Platform/FileIdentity.h"
#include "Platform/FileSystem.h"
#include "Platform/MountInfo.h"
#include "Utils/BlockReader.h"
#include "Utils/BlockWriter.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace Devices
{

std::unique_ptr<DeviceManager> DeviceManager::create()
{
    return std::make_unique<Linux::DeviceManagerImpl>();
}

namespace Linux
{
namespace
{

// Returns a reference into the record, so it must not be used after the record is erased. Disks
// and classes not named here share the default set.
const std::set<std::string>& drivePaths(const DeviceInfo& info)
{
    switch (info.FClass) {
    case icCDROM: return info.FCDROMDIPaths;
    case icWriteOnceDisk: return info.FWriteOnceDiskDIPaths;
    case icFloppy: return info.FFloppyDIPaths;
    default: return info.FDiskDIPaths;
    }
}

// The default text can speak of floppies because rescanDevices handles disks before it gets to
// this message.
const char* drivePathsMessage(EInterfaceClass interfaceClass)
{
    switch (interfaceClass) {
    case icCDROM: return "Unhandled number of CDROMDIPaths: ";
    case icWriteOnceDisk: return "Unhandled number of WriteOnceDiskDIPaths ";
    default: return "Unhandled number of FloppyDIPaths ";
    }
}

// A linear search that returns the first match, or null for a null or unknown identifier. The list
// keeps ownership of the result. The front() in the return type is never evaluated, so an empty
// list is fine.
template <class List>
auto findByIdentifier(const List& list, const char* identifier) -> decltype(list.front().get())
{
    if (!identifier)
        return nullptr;
    for (const auto& device : list)
        if (std::strcmp(device->getIdentifier(), identifier) == 0)
            return device.get();
    return nullptr;
}

}  // namespace

DeviceManagerImpl::DeviceManagerImpl(SystemRoots roots) : FAccess(std::move(roots)) {}

// Devices hold a plain pointer to this manager. Emptying the lists in the body destroys them while
// every member of the manager still exists.
DeviceManagerImpl::~DeviceManagerImpl()
{
    FPhysicalDeviceList.clear();
    FLogicalDeviceList.clear();
    FVirtualDeviceList.clear();
    FMountPointMap.clear();
}

// Fills the map from "major:minor" to mount point, for example "8:1" to "/mnt/usb/". The map is
// emptied first, so a mount table that cannot be read leaves no mount points rather than stale
// ones.
void DeviceManagerImpl::buildMountPointMap(std::multimap<std::string, std::string>& map) const
{
    map.clear();
    std::vector<Platform::MountEntry> entries;
    const std::string& table = FAccess.roots().FMountInfo;
    const ErrorCodes::EResult result = Platform::readMountInfo(table, entries);
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llError) << "readMountInfo " << table << ": "
                                  << ErrorCodes::resultName(result);
        return;
    }
    // What is visible at a path is the last mount listed for it. Only a block device mounted
    // with its own root counts: a folder bind-mounted elsewhere is not the volume's root, and
    // a virtual file system (major 0) mounted over a path hides what was there.
    std::map<std::string, std::string> volumeAt;
    for (const Platform::MountEntry& entry : entries) {
        std::string path = entry.FMountPoint;
        if (path.empty())
            continue;
        // One trailing slash on every path lets entries for the same place share a key; the root
        // "/" already has it.
        if (path.back() != '/')
            path += '/';
        // An entry that does not count is stored as an empty string rather than skipped, because
        // it must replace what was listed before. With 8:1 on /mnt followed by a tmpfs on /mnt,
        // the value ends up empty and 8:1 gets no mount point there.
        volumeAt[path] = entry.FMajor != 0 && entry.FRoot == "/"
                             ? std::to_string(entry.FMajor) + ":" + std::to_string(entry.FMinor)
                             : std::string();
    }
    for (const auto& [path, volume] : volumeAt) {
        if (volume.empty())
            continue;
        KX_LOG_THIS(Log::llDebug) << "buildMountPointMap: DR=" << path << " VN=" << volume;
        // A volume mounted in several places gets one entry for each, in path order, because
        // volumeAt is sorted and a multimap keeps the insertion order of equal keys.
        map.emplace(volume, path);
    }
}

// volumeName has the "major:minor" form of the map's keys. A volume that is not mounted leaves the
// vector empty.
void DeviceManagerImpl::getMountPoints(const std::string& volumeName,
                                       std::vector<std::string>& mountPoints) const
{
    mountPoints.clear();
    KX_LOG_THIS(Log::llDebug) << "Matching MP for " << volumeName;
    const auto [begin, end] = FMountPointMap.equal_range(volumeName);
    for (auto it = begin; it != end; ++it) {
        KX_LOG_THIS(Log::llDebug) << "Matched " << volumeName << " to " << it->second;
        mountPoints.push_back(it->second);
    }
}

// Destroys all physical and logical devices and builds them anew, so pointers obtained from the
// find and index methods before the call are no longer valid. The mount map is refreshed before
// any device is created. A mount table that cannot be read is logged but does not fail the rescan.
ErrorCodes::EResult DeviceManagerImpl::rescanDevices()
{
    buildMountPointMap(FMountPointMap);
    FPhysicalDeviceList.clear();
    FLogicalDeviceList.clear();

    // A filter can only narrow the selection: a class switched off by its include flag stays off
    // whatever the filter accepts.
    const bool floppies = FIncludeFloppies && (!FFilter || FFilter->acceptFloppyClass());
    const bool optical = FIncludeCDDVD && (!FFilter || FFilter->acceptCDDVDClass());
    // Sorted maps give the device lists a stable order by key, whatever order sysfs reports. If a
    // key came up twice, emplace would keep the first record.
    std::map<std::string, DeviceInfo> physicalRecords;
    std::map<std::string, DeviceInfo> logicalRecords;
    for (const EInterfaceClass interfaceClass : kInterfaceClasses) {
        if (interfaceClass == icFloppy && !floppies)
            continue;
        if ((interfaceClass == icCDROM || interfaceClass == icWriteOnceDisk) && !optical)
            continue;
        // The floppies flag matters for the volume class: media of floppy drives are listed only
        // when the drives themselves are, so neither side appears without the other by default.
        const DeviceEnumerator enumerator(interfaceClass, FAccess, floppies);
        const bool volumes = interfaceClass == icVolume || interfaceClass == icHiddenVolume;
        for (size_t i = 0; i < enumerator.count(); ++i) {
            const DeviceInfo& info = enumerator.device(i);
            if (volumes) {
                // The filter sees a volume with its "LD:" prefix but a physical device by its bare
                // instance ID. The prefixes also keep a disk apart from a whole-disk volume, as
                // both have the same sysfs path.
                std::string key = "LD:" + info.FInstanceID;
                if (FFilter && !FFilter->acceptLogicalDevice(key))
                    continue;
                logicalRecords.emplace(std::move(key), info);
            } else {
                if (FFilter && !FFilter->acceptPhysicalDevice(info.FInstanceID))
                    continue;
                physicalRecords.emplace("PD:" + info.FInstanceID, info);
            }
        }
    }
    for (const auto& [key, info] : logicalRecords)
        KX_LOG_THIS(Log::llDebug) << info;
    for (const auto& [key, info] : physicalRecords)
        KX_LOG_THIS(Log::llDebug) << info;

    // Each pair is linked once, however many of its ranges match.
    std::multimap<std::string, std::string> physicalToLogical;
    std::multimap<std::string, std::string> logicalToPhysical;
    std::set<std::pair<std::string, std::string>> linked;
    // The set turns away a pair that is already linked, and both maps are filled together, so each
    // link can be followed from either side.
    auto link = [&](const std::string& physical, const std::string& logical) {
        if (!linked.emplace(physical, logical).second)
            return;
        physicalToLogical.emplace(physical, logical);
        logicalToPhysical.emplace(logical, physical);
    };
    // The loop advances by hand because erase returns the next element. key and info refer into
    // the current element, so they must not be touched once it is erased.
    for (auto it = physicalRecords.begin(); it != physicalRecords.end();) {
        const std::string& key = it->first;
        const DeviceInfo& info = it->second;
        if (info.FClass == icDisk) {
            const std::vector<DeviceSection> sections = pruneContainingSections(info.FSections);
            for (const auto& [volumeKey, volume] : logicalRecords)
                for (const DeviceSection& own : sections)
                    for (const DeviceSection& theirs : volume.FSections)
                        if (own.contains(theirs))
                            link(key, volumeKey);
            ++it;
            continue;
        }
        // A drive's volume is its medium: the volume node with the drive's device number.
        if (drivePaths(info).size() != 1) {
            KX_LOG_THIS(Log::llError) << drivePathsMessage(info.FClass) << Log::kv("PDI", info);
            it = physicalRecords.erase(it);
            continue;
        }
        bool found = false;
        for (const auto& [volumeKey, volume] : logicalRecords) {
            if (volume.FVolumeDIPaths.size() != 1)
                continue;
            // The medium is reached through the drive's own node, so both numbers agree. A
            // partition has a device number of its own and cannot match by accident.
            if (volume.FMajor == info.FMajor && volume.FMinor == info.FMinor) {
                link(key, volumeKey);
                found = true;
                break;
            }
        }
        // This also happens when the filter has rejected the volume: the drive then disappears
        // together with its medium.
        if (!found) {
            KX_LOG_THIS(Log::llError) << "Could not find volume for " << Log::kv("PDI", info);
            it = physicalRecords.erase(it);
            continue;
        }
        ++it;
    }

    // Volumes first: a disk looks its volumes up while it is built.
    for (const auto& [key, info] : logicalRecords) {
        std::vector<std::string> disks;
        const auto [begin, end] = logicalToPhysical.equal_range(key);
        for (auto entry = begin; entry != end; ++entry)
            disks.push_back(entry->second);
        // A volume receives only the keys of its disks, since the disk objects do not exist yet at
        // this point.
        FLogicalDeviceList.push_back(std::make_unique<LogicalDeviceImpl>(this, info, std::move(disks)));
    }
    for (const auto& [key, info] : physicalRecords) {
        std::vector<std::string> volumes;
        const auto [begin, end] = physicalToLogical.equal_range(key);
        for (auto entry = begin; entry != end; ++entry)
            volumes.push_back(entry->second);
        // The volume keys handed over here can be resolved through findLogicalDevice, because
        // every logical device is already in its list.
        FPhysicalDeviceList.push_back(
            std::make_unique<PhysicalDeviceImpl>(this, info, std::move(volumes)));
    }

    KX_LOG_THIS(Log::llDebug) << "==BEGIN PHYSICAL DEVICE MAP==";
    for (const auto& disk : FPhysicalDeviceList) {
        KX_LOG_THIS(Log::llDebug) << "  " << disk->getIdentifier();
        for (uint32_t i = 0; i < disk->getLogicalDeviceCount(); ++i) {
            const char* id = disk->getLogicalDeviceId(i);
            KX_LOG_THIS(Log::llDebug) << "    " << id;
            // Devices know each other by identifier only, so the dump looks the volume up to reach
            // its mount points.
            if (const LogicalDevice* volume = findLogicalDevice(id)) {
                for (uint32_t m = 0; m < volume->getMountCount(); ++m)
                    KX_LOG_THIS(Log::llDebug) << "      " << volume->getMountPoint(m);
            }
        }
    }
    KX_LOG_THIS(Log::llDebug) << "==END PHYSICAL DEVICE MAP==";
    KX_LOG_THIS(Log::llDebug) << "==BEGIN LOGICAL DEVICE MAP==";
    for (const auto& volume : FLogicalDeviceList) {
        KX_LOG_THIS(Log::llDebug) << "  " << volume->getIdentifier();
        for (uint32_t m = 0; m < volume->getMountCount(); ++m)
            KX_LOG_THIS(Log::llDebug) << "    " << volume->getMountPoint(m);
        for (uint32_t i = 0; i < volume->getPhysicalDeviceCount(); ++i)
            KX_LOG_THIS(Log::llDebug) << "    " << volume->getPhysicalDeviceId(i);
    }
    KX_LOG_THIS(Log::llDebug) << "==END LOGICAL DEVICE MAP==";
    return ErrorCodes::resOK;
}

uint32_t DeviceManagerImpl::physicalDeviceCount() const
{
    return static_cast<uint32_t>(FPhysicalDeviceList.size());
}

PhysicalDevice* DeviceManagerImpl::findPhysicalDevice(const char* identifier) const
{
    return findByIdentifier(FPhysicalDeviceList, identifier);
}

// An index past the end gives null. The pointer belongs to the manager and lasts until the next
// rescan.
PhysicalDevice* DeviceManagerImpl::physicalDevice(uint32_t index) const
{
    return index < FPhysicalDeviceList.size() ? FPhysicalDeviceList[index].get() : nullptr;
}

uint32_t DeviceManagerImpl::logicalDeviceCount() const
{
    return static_cast<uint32_t>(FLogicalDeviceList.size());
}

LogicalDevice* DeviceManagerImpl::findLogicalDevice(const char* identifier) const
{
    return findByIdentifier(FLogicalDeviceList, identifier);
}

// As with physical devices, the result is null past the end and is valid only until the next
// rescan.
LogicalDevice* DeviceManagerImpl::logicalDevice(uint32_t index) const
{
    return index < FLogicalDeviceList.size() ? FLogicalDeviceList[index].get() : nullptr;
}

uint32_t DeviceManagerImpl::virtualDeviceCount() const
{
    return static_cast<uint32_t>(FVirtualDeviceList.size());
}

VirtualDevice* DeviceManagerImpl::findVirtualDevice(const char* identifier) const
{
    return findByIdentifier(FVirtualDeviceList, identifier);
}

// A rescan does not touch this list, so the pointer lasts until the image is removed or the
// manager is destroyed. Removing an image moves the later ones down by one index.
VirtualDevice* DeviceManagerImpl::virtualDevice(uint32_t index) const
{
    return index < FVirtualDeviceList.size() ? FVirtualDeviceList[index].get() : nullptr;
}

namespace
{

/// Why the path holds no image at all; 0 when it may. The path is only looked at (stat), never
/// opened here: a FIFO without a writer would hold an open up for ever. A file the user may not
/// read is taken (it is listed without read access), and so is an empty or too small one: it is
/// listed with its size, and a scan of it is refused for want of blocks.
ErrorCodes::EResult imageFileRefusal(const std::string& path)
{
    Platform::FileStatus status;
    // queryPath returns an errno value. Only a lack of permission is reported as such; any other
    // failure, such as a broken path, counts as not found.
    if (const int error = Platform::queryPath(path, status); error != 0)
        return error == EACCES || error == EPERM ? ErrorCodes::resAccessDenied : ErrorCodes::resNotFound;
    Platform::FileIdentity identity;
    // Block devices must be let through before the last test, which would refuse them because they
    // are not regular files. If the identity cannot be read, the file status alone decides.
    if (Platform::fileIdentity(path, identity) == ErrorCodes::resOK && identity.FIsBlockDevice)
        return ErrorCodes::resOK;
    // A folder, a FIFO, a socket or a character device holds no image.
    return status.FIsRegularFile ? ErrorCodes::resOK : ErrorCodes::resUnsupportedDevice;
}

}  // namespace

// Checks the arguments first, then the list, then the path itself, and adds a device only when all
// of them pass. A refusal leaves the list unchanged.
ErrorCodes::EResult DeviceManagerImpl::addVirtualDevice(const char* fileName, uint64_t beginOffset,
                                                        uint64_t endOffset, uint32_t blockSize)
{
    if (!fileName || !*fileName)
        return ErrorCodes::resInvalidParameter;
    // A block size of 0 has no blocks to count, and a range that ends before it begins would
    // wrap its block count around to an absurd size.
    if (blockSize == 0 || (beginOffset != endOffset && endOffset < beginOffset)) {
        KX_LOG_THIS(Log::llWarning) << "Refused image file " << fileName
                                    << Log::kv("Begin", beginOffset) << Log::kv("End", endOffset)
                                    << Log::kv("BlockSize", blockSize);
        return ErrorCodes::resInvalidParameter;
    }
    std::string name = fileName;
    Files::normalizePath(name);
    // The lookup uses the normalized name, so two spellings that normalize to the same path count
    // as one image and the second is refused.
    if (findVirtualDevice(name.c_str()))
        return ErrorCodes::resInvalidParameter;
    if (ErrorCodes::EResult refusal = imageFileRefusal(name); refusal != ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llWarning) << "Refused image file " << name << ": " << ErrorCodes::resultName(refusal);
        return refusal;
    }
    FVirtualDeviceList.push_back(
        std::make_unique<VirtualDeviceImpl>(this, name, beginOffset, endOffset, blockSize));
    return ErrorCodes::resOK;
}

// The name goes through the same normalization as in addVirtualDevice, so the spelling used when
// adding also works here. Success destroys the device object, and pointers to it become invalid.
ErrorCodes::EResult DeviceManagerImpl::removeVirtualDevice(const char* fileName)
{
    if (!fileName)
        return ErrorCodes::resNotFound;
    std::string name = fileName;
    Files::normalizePath(name);
    for (auto it = FVirtualDeviceList.begin(); it != FVirtualDeviceList.end(); ++it) {
        if (name == (*it)->getFileName()) {
            // The erase invalidates the iterator, so the loop has to end here.
            FVirtualDeviceList.erase(it);
            return ErrorCodes::resOK;
        }
    }
    return ErrorCodes::resNotFound;
}

// Takes over the ownership that the caller holds and destroys the reader. Null is allowed, but the
// same reader must not be passed twice.
void DeviceManagerImpl::releaseBlockReader(Utils::BlockReader* reader)
{
    delete reader;
}

// The counterpart for writers, with the same rules: null does nothing, and the pointer is dead
// after the call.
void DeviceManagerImpl::releaseBlockWriter(Utils::BlockWriter* writer)
{
    delete writer;
}

// Supplies this manager's view of the system to the shared check; the places to protect come from
// the caller.
std::string DeviceManagerImpl::findOverwriteRefusal(const std::string& identifier, const std::string& path,
                                                    const std::vector<ProtectedPlace>& places) const
{
    return overwriteRefusal(FAccess, identifier, path, places);
}

std::vector<std::string> DeviceManagerImpl::mountPointsOn(const std::string& identifier, const std::string& path) const
{
    const std::string target = targetDevice(FAccess, identifier, path);
    // The qualified name is needed because this method hides the namespace function of the same
    // name. When no target device can be determined, the answer is an empty list.
    return target.empty() ? std::vector<std::string>() : Devices::Linux::mountPointsOn(FAccess, target);
}

}  // namespace Linux
}  // namespace Devices
