#pragma once
// The base of every device object: a disk or drive (PhysicalDevice), a volume (LogicalDevice)
// or a disk image file (VirtualDevice).
//
// Texts are UTF-8, returned as pointers the device keeps: valid while the device lives and
// until its next refresh(). Callers copy what they keep. Devices are created, owned and deleted
// by their DeviceManager; they refer to each other by identifier, never by pointer.

#include "Devices/DeviceTypes.h"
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

class DeviceManager;

class Device
{
public:
    virtual ~Device() = default;

    virtual DeviceManager* getManager() const = 0;
    virtual EDeviceClass getDeviceClass() const = 0;
    /// The key of the device in every lookup: "PD:" or "LD:" + sysfs device path for disks and
    /// volumes, the normalised file name for image files.
    virtual const char* getIdentifier() const = 0;
    /// The path that opens the device (its node below /dev, or the image file).
    virtual const char* getUniquePath() const = 0;
    /// Empty for disks and volumes, the file name for image files.
    virtual const char* getPropertyIdentifier() const = 0;
    virtual bool hasReadAccess() const = 0;
    virtual bool hasWriteAccess() const = 0;
    /// The device refuses a block writer.
    virtual bool isReadOnly() const = 0;
    /// Its sizes are known and its medium can be read.
    virtual bool isReady() const = 0;
    virtual uint32_t getBlockSize() const = 0;
    virtual uint64_t getBlockCount() const = 0;
    /// Preferred blocks per transfer; 0 means no preference.
    virtual uint32_t getOptimalBlockCount() const = 0;
    /// Reads the changing properties again.
    virtual void refresh() = 0;
    /// Opens the device for reading. On success the reader goes to the caller; on failure the
    /// argument is left as it was.
    [[nodiscard]] virtual ErrorCodes::EResult
    createBlockReader(std::unique_ptr<Utils::BlockReader>& reader) = 0;
    /// Opens the device for reading and writing; resReadOnly for a read-only device.
    [[nodiscard]] virtual ErrorCodes::EResult
    createBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) = 0;
    /// True for disks and volumes, false for image files.
    virtual bool isSystemDevice() const = 0;
    /// Whether the file at the path lies on this device.
    virtual bool containsPath(const char* path) const = 0;
    /// Writes the common properties, always through the virtual accessors.
    virtual void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace Devices
