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
    /// name already added, a block size of 0 or an end before the begin. A file that cannot
    /// be opened is still added, as a device that is not ready.
    [[nodiscard]] virtual ErrorCodes::EResult addVirtualDevice(const char* fileName,
                                                               uint64_t beginOffset,
                                                               uint64_t endOffset,
                                                               uint32_t blockSize) = 0;
    /// resNotFound when no image file of that (normalised) name was added.
    [[nodiscard]] virtual ErrorCodes::EResult removeVirtualDevice(const char* fileName) = 0;

    /// Delete a reader or writer that a device created; null is ignored.
    virtual void releaseBlockReader(Utils::BlockReader* reader) = 0;
    virtual void releaseBlockWriter(Utils::BlockWriter* writer) = 0;

    /// The manager's description has no fields.
    virtual void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace Devices
