/*
 * Turns one discovered volume into a device object and keeps its state current. The constructor
 * fixes identity (node, sysfs path, disk, "major:minor" name) and then calls refresh, which can be
 * called again later. A refresh collects aliases and mount points, classifies the volume by its
 * disk, opens the node, reads sizes, and then takes file-system data from that same open node and
 * free space from the first mount point. The getters return what the last refresh stored, whereas
 * containsPath walks the device stack anew on every call.
 */
#include "linux/LogicalDeviceImpl.h"

#include "linux/DeviceManagerImpl.h"
#include "linux/DeviceStack.h"
#include "linux/SysfsRules.h"
#include "linux/UdevText.h"

#include "Log/Log.h"
#include "Platform/BlockDevice.h"
#include "Platform/BlockProbe.h"
#include "Platform/FileIdentity.h"
#include "Platform/VolumeSpace.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cctype>

namespace Devices::Linux
{
namespace
{

bool isHexDigits(const std::string& text, size_t from, size_t count)
{
    // Subtracting only after from is known to lie within the text keeps the unsigned difference
    // from wrapping; adding from and count could overflow.
    if (from > text.size() || count > text.size() - from)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

LogicalDeviceImpl::LogicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
                                     std::vector<std::string> physicalDevices)
    : BlockNodeDeviceImpl(manager), FPhysicalDevices(std::move(physicalDevices))
{
    // Without a node path the object stays empty: refresh returns at once and containsPath answers
    // false, because FNodePath and FSysfsPath are never set.
    if (info.FVolumeDIPaths.empty())
        return;
    FNodePath = *info.FVolumeDIPaths.begin();
    // targetDevice in DeviceStack.cpp cuts these three prefix characters off to get the sysfs path
    // back, so the rest must stay the unchanged instance ID.
    FIdentifier = "LD:" + info.FInstanceID;
    FSysfsPath = info.FInstanceID;
    FDiskPath = info.FParentID;
    FMajor = info.FMajor;
    FMinor = info.FMinor;
    FVolumeName = std::to_string(FMajor) + ":" + std::to_string(FMinor);
    const Platform::SysfsTree& sysfs = FManager->access().sysfs();
    const std::optional<uint64_t> number = sysfs.numberAttribute(FSysfsPath, "partition");
    // A missing attribute and a number beyond int32_t both give -1, the value for "not a
    // partition".
    FPartitionNumber = number && *number <= INT32_MAX ? static_cast<int32_t>(*number) : -1;
    FDiskClass = classOfBlockNode(Platform::SysfsTree::baseName(FDiskPath)).value_or(icDisk);
    FUniquePath = FNodePath;
    // Must come last: refresh needs the node path, the disk class and the volume name set above.
    refresh();
}

// "1234-abcd" becomes "1234:ABCD", and "01D2A3B4C5D6E7F8" becomes "C5D6:E7F8". A 36-character
// UUID, as ext4 has, matches neither length and gives an empty text.
std::string LogicalDeviceImpl::volumeSerialOf(const std::string& uuid)
{
    // FAT and exFAT: the 32-bit serial as libblkid writes it, "1234-ABCD".
    if (uuid.size() == 9 && uuid[4] == '-' && isHexDigits(uuid, 0, 4) && isHexDigits(uuid, 5, 4))
        return Utils::asciiToUpper(uuid.substr(0, 4) + ":" + uuid.substr(5, 4));
    // NTFS: a 64-bit serial in 16 digits; the volume serial is its low half.
    if (uuid.size() == 16 && isHexDigits(uuid, 0, 16))
        return Utils::asciiToUpper(uuid.substr(8, 4) + ":" + uuid.substr(12, 4));
    return {};
}

void LogicalDeviceImpl::refresh()
{
    if (FNodePath.empty())
        return;
    // Goes first because the free space further down is measured at the first mount point found
    // here.
    refreshMountPoints();
    const Platform::SysfsTree& sysfs = FManager->access().sysfs();
    switch (FDiskClass) {
    case icCDROM: FDeviceType = ldtCDDVD; break;
    case icFloppy: FDeviceType = ldtFloppy; break;
    default:
        FDeviceType = isRemovableDisk(sysfs, FDiskPath) ? ldtRemovableDisk : ldtFixedDisk;
        break;
    }
    Platform::BlockDevice node;
    probeAccess(node);
    const std::string firstMountPoint = FMountPoints.empty() ? std::string() : FMountPoints.front();
    // A partition has no queue of its own: the sector size is its disk's.
    FReady = querySizes(FDiskPath, node, FBlockSize, FBlockCount);
    // Needs the device type and FReady from above; a volume that is not ready counts as read-only.
    FReadOnly = FDeviceType == ldtCDDVD || !FReady || isWriteProtected();
    if (!FReady) {
        // Drops what an earlier refresh stored, so a drive whose medium was removed doesn't keep
        // showing the old label and sizes.
        FVolumeLabel.clear();
        FVolumeSerial.clear();
        FFreeBlockCount = 0;
        FUsedBlockCount = 0;
        FFreeReservedBlockCount = 0;
        FFormatted = false;
    } else {
        refreshFileSystem(node);
        if (!firstMountPoint.empty())
            refreshFreeSpace(firstMountPoint);
    }
}

void LogicalDeviceImpl::refreshMountPoints()
{
    FAliases.clear();
    // "major:minor" is always alias 0; the udev links follow in sorted order, so their indexes
    // don't depend on the order in udev's record.
    FAliases.push_back(FVolumeName);
    const std::map<std::string, std::string> properties = FManager->access().properties(FSysfsPath);
    const auto links = properties.find("DEVLINKS");
    if (links != properties.end()) {
        std::vector<std::string> names;
        (void)Utils::tokenize(links->second, " ", "", "", false, names);
        std::sort(names.begin(), names.end());
        FAliases.insert(FAliases.end(), names.begin(), names.end());
    }
    FManager->getMountPoints(FVolumeName, FMountPoints);
}

void LogicalDeviceImpl::refreshFileSystem(Platform::BlockDevice& node)
{
    Platform::BlockContent content;
    bool probed = false;
    // A node that is open but fails the probe also falls through to udev's record.
    if (node.isOpen())
        probed = Platform::probeBlockContent(node.descriptor(), content) == ErrorCodes::resOK;
    if (!probed) {
        // Without read access to the node udev's record of its last probe is what there is.
        const std::map<std::string, std::string> properties =
            FManager->access().properties(FSysfsPath);
        auto property = [&](const char* name) {
            const auto it = properties.find(name);
            return it != properties.end() ? it->second : std::string();
        };
        content.FType = property("ID_FS_TYPE");
        content.FUsage = property("ID_FS_USAGE");
        const std::string labelEnc = property("ID_FS_LABEL_ENC");
        // The encoded form is preferred because udev replaces characters it considers unsafe in
        // ID_FS_LABEL.
        content.FLabel = labelEnc.empty() ? property("ID_FS_LABEL") : decodeUdevText(labelEnc);
        content.FUUID = property("ID_FS_UUID");
    }
    FFormatted = content.hasFileSystem();
    // Content not counted as a file system gets neither label nor serial, even if the probe
    // reported them.
    FVolumeLabel = FFormatted ? content.FLabel : std::string();
    FVolumeSerial = FFormatted ? volumeSerialOf(content.FUUID) : std::string();
}

void LogicalDeviceImpl::refreshFreeSpace(const std::string& mountPoint)
{
    Platform::VolumeSpace space;
    const ErrorCodes::EResult result = Platform::volumeSpace(mountPoint, space);
    // The zero check protects the divisions below.
    if (result != ErrorCodes::resOK || FBlockSize == 0) {
        KX_LOG_THIS(Log::llWarning) << "statvfs " << mountPoint << ": "
                                    << ErrorCodes::resultName(result);
        FFreeBlockCount = 0;
        FUsedBlockCount = 0;
        FFreeReservedBlockCount = 0;
        return;
    }
    // With 512-byte blocks, 10240 bytes free and 8192 available give 20 free blocks, 4 of them
    // reserved. On a volume of 100 blocks, 80 are used: the reserved blocks are part of the free
    // count, not of the used one.
    FFreeBlockCount = space.FFreeBytes / FBlockSize;
    const uint64_t reserved =
        space.FFreeBytes > space.FAvailableBytes ? space.FFreeBytes - space.FAvailableBytes : 0;
    FFreeReservedBlockCount = reserved / FBlockSize;
    // The file system's figures need not add up with the partition's size (its own overhead,
    // a file system smaller than its partition): used never goes below zero.
    FUsedBlockCount = FBlockCount > FFreeBlockCount ? FBlockCount - FFreeBlockCount : 0;
}

bool LogicalDeviceImpl::containsPath(const char* path) const
{
    if (!path || !*path || FSysfsPath.empty())
        return false;
    // By device, not by mount-point text: a mapper, RAID or loop device on this volume counts.
    return devicesBelowPath(FManager->access(), path).count(FSysfsPath) != 0;
}

uint32_t LogicalDeviceImpl::getAliasCount() const
{
    return static_cast<uint32_t>(FAliases.size());
}

const char* LogicalDeviceImpl::getAlias(uint32_t index) const
{
    return index < FAliases.size() ? FAliases[index].c_str() : nullptr;
}

uint32_t LogicalDeviceImpl::getMountCount() const
{
    return static_cast<uint32_t>(FMountPoints.size());
}

const char* LogicalDeviceImpl::getMountPoint(uint32_t index) const
{
    return index < FMountPoints.size() ? FMountPoints[index].c_str() : nullptr;
}

uint32_t LogicalDeviceImpl::getPhysicalDeviceCount() const
{
    return static_cast<uint32_t>(FPhysicalDevices.size());
}

const char* LogicalDeviceImpl::getPhysicalDeviceId(uint32_t index) const
{
    return index < FPhysicalDevices.size() ? FPhysicalDevices[index].c_str() : nullptr;
}

void LogicalDeviceImpl::describe(Log::ObjectDescriber& describer) const
{
    LogicalDevice::describe(describer);
    describer.field("FMountPoints", FMountPoints);
    describer.field("FAliases", FAliases);
    describer.field("FPhysicalDevices", FPhysicalDevices);
}

}  // namespace Devices::Linux
