#pragma once
// Owns every device object and lists them: physical devices (disks and drives), logical devices
// (volumes) and virtual devices (image files). A rescan rebuilds the disks and volumes; image
// files are added and removed by the caller and survive rescans.
//
// Pointers handed out stay owned by the manager: a disk or volume pointer is valid until the
// next rescanDevices(), an image-file pointer until its removeVirtualDevice(). The manager has
// no locks; it is used from one thread.

#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class BlockReader;
class BlockWriter;
}  // namespace Utils

namespace Devices
{

class DeviceFilter;
class LogicalDevice;
class PhysicalDevice;
class VirtualDevice;

/// A file or folder of this machine that a device must not be overwritten under, and the
/// words that say why ("the save folder").
struct ProtectedPlace
{
    std::string FPath;
    std::string FReason;
};

class DeviceManager
{
public:
    /// The manager of this machine, with empty lists until the first rescanDevices().
    static std::unique_ptr<DeviceManager> create();

    virtual ~DeviceManager() = default;

    /// Take effect at the next rescan. Floppy drives are left out and CD/DVD drives included
    /// unless said otherwise.
    virtual void setIncludeFloppies(bool include) = 0;
    virtual void setIncludeCDDVD(bool include) = 0;
    /// Not owned; null removes the filter.
    virtual void setFilter(DeviceFilter* filter) = 0;

    /// Rebuilds the disk and volume lists from the system; both come out in identifier order.
    [[nodiscard]] virtual ErrorCodes::EResult rescanDevices() = 0;

    virtual uint32_t physicalDeviceCount() const = 0;
    /// Exact comparison of identifiers (same bytes, same length); null when not found.
    virtual PhysicalDevice* findPhysicalDevice(const char* identifier) const = 0;
    /// Null for an index at or beyond the count.
    virtual PhysicalDevice* physicalDevice(uint32_t index) const = 0;
    virtual uint32_t logicalDeviceCount() const = 0;
    virtual LogicalDevice* findLogicalDevice(const char* identifier) const = 0;
    virtual LogicalDevice* logicalDevice(uint32_t index) const = 0;
    virtual uint32_t virtualDeviceCount() const = 0;
    virtual VirtualDevice* findVirtualDevice(const char* identifier) const = 0;
    virtual VirtualDevice* virtualDevice(uint32_t index) const = 0;

    /// Adds an image file (begin and end both 0: the whole file). resInvalidParameter for a
    /// name already added, a block size of 0 or an end before the begin. Only a regular file or
    /// a block device is taken, looked at without waiting on it: resNotFound for a missing
    /// path, resUnsupportedDevice for a folder, a FIFO, a socket or a character device. An
    /// empty or too small file is listed (with no blocks to scan). A file that goes away later
    /// stays listed, as a device that is not ready.
    [[nodiscard]] virtual ErrorCodes::EResult addVirtualDevice(const char* fileName,
                                                               uint64_t beginOffset,
                                                               uint64_t endOffset,
                                                               uint32_t blockSize) = 0;
    /// resNotFound when no image file of that (normalised) name was added.
    [[nodiscard]] virtual ErrorCodes::EResult removeVirtualDevice(const char* fileName) = 0;

    /// Delete a reader or writer that a device created; null is ignored.
    virtual void releaseBlockReader(Utils::BlockReader* reader) = 0;
    virtual void releaseBlockWriter(Utils::BlockWriter* writer) = 0;

    /// Why overwriting a device would harm the running system, or empty when nothing known
    /// forbids it. The device is named by what a job copied of it: its identifier and unique
    /// path (a disk or volume by identifier; an image file by path, and a path that is a
    /// block node as that block device). A disk or volume is refused when it, one of its
    /// partitions or a device stacked on them holds "/", "/boot", "/boot/efi", an active swap
    /// area or one of the places, or when another device is built on it (a volume group, RAID
    /// set or encrypted volume); an image file when it is an active swap file or one of the
    /// places. This base knows no system and refuses everything.
    [[nodiscard]] virtual std::string findOverwriteRefusal(const std::string& identifier, const std::string& path,
                                                           const std::vector<ProtectedPlace>& places) const;
    /// The mount points of every file system that rests on the device (named as above), on
    /// one of its partitions or on a device stacked on them, the last mounted first: the order
    /// in which they can be unmounted. Empty for an image file.
    [[nodiscard]] virtual std::vector<std::string> mountPointsOn(const std::string& identifier,
                                                                 const std::string& path) const;

    /// The manager's description has no fields.
    virtual void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace Devices
