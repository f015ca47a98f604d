#pragma once
// The engine's handle of one device of the device manager.

#include "Devices/DeviceTypes.h"

#include <cstdint>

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
/// forwards to it. Handles belong to the engine's lists and become invalid at the engine's
/// next rescanDevices: callers find devices again by identifier. Texts are the device's own
/// (UTF-8, valid while the device lives); without a device they are null.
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
    Devices::LogicalDevice* logicalDevice() const { return FLogical; }
    Devices::PhysicalDevice* physicalDevice() const { return FPhysical; }
    Devices::VirtualDevice* virtualDevice() const { return FVirtual; }

private:
    QuillmarkImpl* FEngine;
    Devices::LogicalDevice* FLogical = nullptr;
    Devices::PhysicalDevice* FPhysical = nullptr;
    Devices::VirtualDevice* FVirtual = nullptr;
};

}  // namespace QM
