#pragma once
// The engine's handle of one device of the device manager.

#include "Devices/DeviceTypes.h"

#include <cstdint>
#include <string>

namespace Devices
{
class Device;
class LogicalDevice;
class PhysicalDevice;
class VirtualDevice;
}  // namespace Devices

namespace QM
{

class QuillmarkImpl;

using EDeviceClass = Devices::EDeviceClass;

/// Holds exactly one of a volume, a disk or an image file (or none) without owning it, and
/// forwards to it. Handles belong to the engine and live as long as it does: a rescan keeps the
/// handle of a device that is still there (pointing it to the device's new object), and a
/// device that went keeps its handle too, which then holds no device and reports it gone
/// (not ready, no class, nothing contained). A caller that kept a handle across a rescan or a
/// modal question looks its device up again by identifier before it uses it. Texts are the
/// device's own (UTF-8, valid while the device lives); without a device they are null, but
/// for the identifier, which a gone handle keeps.
class Device
{
public:
    Device(QuillmarkImpl* engine, Devices::LogicalDevice* device);
    Device(QuillmarkImpl* engine, Devices::PhysicalDevice* device);
    Device(QuillmarkImpl* engine, Devices::VirtualDevice* device);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /// dcLogical, dcPhysical or dcVirtual by the device held (tested in that order);
    /// dcUnknown without one.
    EDeviceClass getDeviceClass() const;
    /// The device held, whichever its class; null without one.
    Devices::Device* device() const;

    const char* getIdentifier() const;
    const char* getUniquePath() const;
    const char* getPropertyIdentifier() const;
    bool hasReadAccess() const;
    bool hasWriteAccess() const;
    /// True without a device.
    bool isReadOnly() const;
    bool isReady() const;
    uint32_t getBlockSize() const;
    uint64_t getBlockCount() const;
    bool containsPath(const char* path) const;
    /// An image file (false without a device).
    bool isNotSystemDevice() const;

    // --- a disk -------------------------------------------------------------------------
    Devices::EPhysicalDeviceType getPhysicalDeviceType() const;
    const char* getHardwareVendor() const;
    const char* getHardwareModel() const;
    const char* getHardwareSerial() const;
    const char* getHardwareRevision() const;
    const char* getMediaSerial() const;
    bool isDevicePresent() const;
    bool isMediaPresent() const;
    Devices::EBusType getBusType() const;
    uint32_t getLogicalDeviceCount() const;
    const char* getLogicalDeviceId(uint32_t index) const;
    /// The engine's handle of the disk's volume at index; null when the engine lists none.
    Device* getLogicalDevice(uint32_t index) const;
    uint16_t getUSBVID() const;
    uint16_t getUSBPID() const;

    // --- a volume -----------------------------------------------------------------------
    /// ldtUnknown without a volume.
    Devices::ELogicalDeviceType getLogicalDeviceType() const;
    uint32_t getMountCount() const;
    const char* getMountPoint(uint32_t index) const;
    uint32_t getPhysicalDeviceCount() const;
    const char* getPhysicalDeviceId(uint32_t index) const;
    /// The engine's handle of the volume's first disk; null when the engine lists none.
    Device* getPhysicalDevice() const;
    const char* getVolumeLabel() const;
    const char* getVolumeSerial() const;
    bool isFormatted() const;
    uint64_t getFreeBlockCount() const;
    uint64_t getUsedBlockCount() const;
    uint64_t getFreeReservedBlockCount() const;

    // --- an image file ------------------------------------------------------------------
    const char* getFileName() const;
    uint64_t getBeginOffset() const;
    uint64_t getEndOffset() const;

    /// The engine that lists the handle.
    QuillmarkImpl* engine() const { return FEngine; }
    /// The device went at a rescan: the handle holds none and answers as without one.
    bool isGone() const { return FGone; }
    /// The identifier the handle was made or last bound for (kept while the device is gone).
    const std::string& identifierKey() const;
    /// The engine's rescan: the same device's new object, or none when it went.
    void rebind(Devices::LogicalDevice* device);
    void rebind(Devices::PhysicalDevice* device);
    void rebind(Devices::VirtualDevice* device);
    void release();
    Devices::LogicalDevice* logicalDevice() const { return FLogical; }
    Devices::PhysicalDevice* physicalDevice() const { return FPhysical; }
    Devices::VirtualDevice* virtualDevice() const { return FVirtual; }

private:
    QuillmarkImpl* FEngine;
    Devices::LogicalDevice* FLogical = nullptr;
    Devices::PhysicalDevice* FPhysical = nullptr;
    Devices::VirtualDevice* FVirtual = nullptr;
    /// The identifier, kept so that the engine matches handles to devices across a rescan
    /// without asking objects the device manager has already deleted.
    std::string FIdentifier;
    bool FGone = false;
};

}  // namespace QM
