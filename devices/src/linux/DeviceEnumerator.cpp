/*
 * Builds DeviceInfo records of one interface class from the block nodes in sysfs, entirely within
 * the constructor. Each listed disk node passes to addDisk when its own kind is asked for, or to
 * addVolumes when volumes are. Both express disk ranges as byte sections tagged with the packed
 * number of the whole disk, so that a disk and its volumes, read in separate passes, can be
 * matched by range afterwards. Udev properties are consulted first, and the disk itself is opened
 * and probed only where they settle nothing.
 */
#include "linux/DeviceEnumerator.h"

#include "linux/SysfsRules.h"
#include "linux/SystemAccess.h"

#include "Log/ObjectDescriber.h"
#include "Platform/BlockDevice.h"
#include "Platform/BlockProbe.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace Devices
{
namespace
{

using Linux::SystemAccess;

// sysfs counts sizes and partition starts in 512-byte units whatever the sector size.
constexpr uint64_t kSysfsUnit = 512;

// A missing key, text that does not start with a digit and a value beyond 32 bits all give 0.
// Characters after the digits are ignored, so "8x" gives 8.
uint32_t parseNumber(const std::map<std::string, std::string>& values, const char* key)
{
    const auto it = values.find(key);
    if (it == values.end())
        return 0;
    uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
    return error == std::errc() ? value : 0;
}

// A sysfs count of 512-byte units in bytes; nothing when it is missing or does not fit.
std::optional<uint64_t> sysfsBytes(const Platform::SysfsTree& sysfs, const std::string& devPath,
                                   const char* name)
{
    const std::optional<uint64_t> units = sysfs.numberAttribute(devPath, name);
    // Dividing the limit rather than multiplying the count keeps the test itself from wrapping. A
    // count of 2048 passes and becomes 1048576 bytes.
    if (!units || *units > std::numeric_limits<uint64_t>::max() / kSysfsUnit)
        return std::nullopt;
    return *units * kSysfsUnit;
}

// The sysfs path doubles as the instance ID. A file system that fills a whole disk therefore has
// the same ID as the disk, and so does the medium of a drive; callers that keep both must tell
// them apart themselves.
DeviceInfo baseRecord(EInterfaceClass interfaceClass, const SystemAccess& access,
                      const std::string& devPath)
{
    DeviceInfo info;
    info.FClass = interfaceClass;
    info.FInstanceID = devPath;
    info.FKernelName = Platform::SysfsTree::baseName(devPath);
    const std::map<std::string, std::string> uevent = access.sysfs().uevent(devPath);
    const auto type = uevent.find("DEVTYPE");
    info.FDeviceType = type != uevent.end() ? type->second : std::string();
    info.FMajor = parseNumber(uevent, "MAJOR");
    info.FMinor = parseNumber(uevent, "MINOR");
    info.FProperties = access.properties(devPath);
    return info;
}

// What the content of a disk says about its volumes, read with libblkid on first need.
class DiskContent
{
public:
    DiskContent(const SystemAccess& access, const std::string& devPath)
        : FAccess(access), FDevPath(devPath)
    {
    }

    const Platform::BlockContent& content()
    {
        if (!FProbed) {
            // Set before the attempt, so a node that cannot be opened or probed is tried once and
            // not again for every partition. FContent then stays as it was constructed.
            FProbed = true;
            Platform::BlockDevice node;
            if (node.open(FAccess.nodePath(FDevPath), Platform::BlockDevice::accRead, true) ==
                ErrorCodes::resOK)
                (void)Platform::probeBlockContent(node.descriptor(), FContent);
        }
        return FContent;
    }

private:
    // Held by reference: the access object must outlive this one.
    const SystemAccess& FAccess;
    std::string FDevPath;
    bool FProbed = false;
    Platform::BlockContent FContent;
};

// The type alone is not enough, since a swap area or a RAID member also carries ID_FS_TYPE but
// with another usage.
bool udevSaysFileSystem(const std::map<std::string, std::string>& properties)
{
    const auto type = properties.find("ID_FS_TYPE");
    const auto usage = properties.find("ID_FS_USAGE");
    return type != properties.end() && !type->second.empty() && usage != properties.end() &&
           usage->second == "filesystem";
}

// A whole disk holds a volume of its own when it has no partitions and a file system fills it
// (a memory card formatted without a partition table).
bool hasWholeDiskFileSystem(const std::map<std::string, std::string>& properties,
                            DiskContent& content, uint64_t sizeBytes, bool hasPartitions)
{
    if (hasPartitions || sizeBytes == 0)
        return false;
    // Udev is asked first because content() may have to open and read the disk.
    return udevSaysFileSystem(properties) || content.content().hasFileSystem();
}

// The container of logical partitions in an MBR is not a volume.
bool isExtendedPartition(const std::map<std::string, std::string>& properties,
                         DiskContent& content, int number)
{
    // When udev knows the type, its answer is final. The three values are the MBR types of
    // extended partitions; a GPT type is a GUID and equals none of them.
    const auto type = properties.find("ID_PART_ENTRY_TYPE");
    if (type != properties.end())
        return type->second == "0x5" || type->second == "0xf" || type->second == "0x85";
    // Without a udev entry the partition number is looked up among the extended partitions found
    // by the probe.
    const std::vector<int>& extended = content.content().FExtendedPartitions;
    return std::find(extended.begin(), extended.end(), number) != extended.end();
}

}  // namespace

DeviceEnumerator::DeviceEnumerator(EInterfaceClass interfaceClass, const SystemAccess& access,
                                   bool floppyVolumes)
{
    // Nothing is listed for these two classes, so count() stays 0.
    if (interfaceClass == icWriteOnceDisk || interfaceClass == icHiddenVolume)
        return;
    for (const std::string& devPath : access.sysfs().classDevices("block")) {
        EInterfaceClass kind;
        if (!Linux::isListedDisk(access.sysfs(), devPath, kind))
            continue;
        if (interfaceClass == icVolume)
            addVolumes(access, devPath, kind, floppyVolumes);
        else if (interfaceClass == kind)
            addDisk(access, devPath, kind);
    }
}

void DeviceEnumerator::addDisk(const SystemAccess& access, const std::string& devPath,
                               EInterfaceClass kind)
{
    const Platform::SysfsTree& sysfs = access.sysfs();
    DeviceInfo info = baseRecord(kind, access, devPath);
    const std::string node = access.nodePath(devPath);
    // The node goes into the set that belongs to its kind; the device manager later reads that
    // same set and expects exactly one path in it.
    if (kind == icCDROM)
        info.FCDROMDIPaths.insert(node);
    else if (kind == icFloppy)
        info.FFloppyDIPaths.insert(node);
    else
        info.FDiskDIPaths.insert(node);

    info.FEnumeratorName = Linux::busOfDisk(devPath, info.FProperties);
    const std::string device = sysfs.linkTarget(devPath, "device");
    // Without a device link the enclosing sysfs directory stands in as the parent.
    info.FParentID = device.empty() ? Platform::SysfsTree::parentPath(devPath) : device;
    if (!device.empty())
        info.FDriverName = sysfs.linkName(device, "driver");
    const std::string usb = Linux::usbDeviceAbove(sysfs, devPath);
    info.FParentAddress = Linux::parentAddress(sysfs, usb, device);
    if (!usb.empty()) {
        info.FUSBVendorID = Linux::hexIdAttribute(sysfs, usb, "idVendor");
        info.FUSBProductID = Linux::hexIdAttribute(sysfs, usb, "idProduct");
    }

    // Only disks get sections. Optical and floppy drives are matched to their volume by device
    // number instead.
    if (kind == icDisk) {
        const uint32_t diskNumber = packDiskNumber(info.FMajor, info.FMinor);
        const std::vector<std::string> partitions = sysfs.children(devPath, "partition");
        for (const std::string& partition : partitions) {
            const std::optional<uint64_t> start = sysfsBytes(sysfs, partition, "start");
            const std::optional<uint64_t> size = sysfsBytes(sysfs, partition, "size");
            // A partition with start 2048 and size 1000 becomes offset 1048576 and length 512000.
            // One with an unreadable or zero size has no range to match and is left out.
            if (start && size && *size != 0)
                info.FSections.push_back({diskNumber, *start, *size});
        }
        DiskContent content(access, devPath);
        const uint64_t size = sysfsBytes(sysfs, devPath, "size").value_or(0);
        // The same test decides in addVolumes whether the whole disk is a volume, so this section
        // exists exactly when that volume has something to match.
        if (hasWholeDiskFileSystem(info.FProperties, content, size, !partitions.empty()))
            info.FSections.push_back({diskNumber, 0, size});
    }
    FDevices.push_back(std::move(info));
}

void DeviceEnumerator::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FDevices", FDevices);
}

void DeviceEnumerator::addVolumes(const SystemAccess& access, const std::string& diskPath,
                                  EInterfaceClass kind, bool floppyVolumes)
{
    const Platform::SysfsTree& sysfs = access.sysfs();
    if (kind == icFloppy && !floppyVolumes)
        return;
    const std::map<std::string, std::string> diskEvent = sysfs.uevent(diskPath);
    // Packed from the whole disk's numbers, not the partition's, as in addDisk; otherwise the
    // sections of a volume and its disk would never match.
    const uint32_t diskNumber =
        packDiskNumber(parseNumber(diskEvent, "MAJOR"), parseNumber(diskEvent, "MINOR"));
    const std::string bus = Linux::busOfDisk(diskPath, {});
    const uint64_t diskSize = sysfsBytes(sysfs, diskPath, "size").value_or(0);

    auto makeVolume = [&](const std::string& devPath, uint64_t offset, uint64_t length) {
        DeviceInfo info = baseRecord(icVolume, access, devPath);
        info.FVolumeDIPaths.insert(access.nodePath(devPath));
        info.FEnumeratorName = bus;
        info.FParentID = diskPath;
        info.FSections.push_back({diskNumber, offset, length});
        FDevices.push_back(std::move(info));
    };

    // The medium of an optical or floppy drive is its volume, present or not.
    if (kind != icDisk) {
        // diskSize is 0 when sysfs gives no size, and the volume is still listed with an empty
        // section.
        makeVolume(diskPath, 0, diskSize);
        return;
    }
    DiskContent content(access, diskPath);
    const std::vector<std::string> partitions = sysfs.children(diskPath, "partition");
    for (const std::string& partition : partitions) {
        const std::optional<uint64_t> start = sysfsBytes(sysfs, partition, "start");
        const std::optional<uint64_t> size = sysfsBytes(sysfs, partition, "size");
        const std::optional<uint64_t> number = sysfs.numberAttribute(partition, "partition");
        if (!start || !size || *size == 0)
            continue;
        const std::map<std::string, std::string> properties = access.properties(partition);
        // The bound keeps the cast to int lossless.
        if (number && *number <= 0xFFFF &&
            isExtendedPartition(properties, content, static_cast<int>(*number)))
            continue;
        makeVolume(partition, *start, *size);
    }
    const std::map<std::string, std::string> diskProperties = access.properties(diskPath);
    // With partitions this test fails at once, so a disk yields either partition volumes or one
    // volume over its whole length, never both.
    if (hasWholeDiskFileSystem(diskProperties, content, diskSize, !partitions.empty()))
        makeVolume(diskPath, 0, diskSize);
}

}  // namespace Devices
