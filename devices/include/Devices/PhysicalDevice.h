#pragma once
// A disk or drive: hard disk, solid-state disk, USB stick, memory card (in a reader or on the
// MMC bus), CD/DVD drive, floppy drive, or a loop device over an image.

#include "Devices/Device.h"

namespace Devices
{

class PhysicalDevice : public Device
{
public:
    virtual EPhysicalDeviceType getDeviceType() const = 0;
    virtual const char* getHardwareVendor() const = 0;
    virtual const char* getHardwareModel() const = 0;
    virtual const char* getHardwareSerial() const = 0;
    /// Firmware revision.
    virtual const char* getHardwareRevision() const = 0;
    /// The medium's serial number as lower-case hexadecimal, two digits per byte.
    virtual const char* getMediaSerial() const = 0;
    virtual bool isDevicePresent() const = 0;
    /// The same flag as isReady().
    virtual bool isMediaPresent() const = 0;
    virtual EBusType getBusType() const = 0;
    /// Volumes on this disk, by identifier; null for an index at or beyond the count.
    virtual uint32_t getLogicalDeviceCount() const = 0;
    virtual const char* getLogicalDeviceId(uint32_t index) const = 0;
    /// The bus address of the disk's parent device, low 8 bits.
    virtual uint32_t getPortNumber() const = 0;
    /// USB vendor and product id; 0 when the disk is not behind a USB device.
    virtual uint16_t getUSBVID() const = 0;
    virtual uint16_t getUSBPID() const = 0;

    void describe(Log::ObjectDescriber& describer) const override;
};

}  // namespace Devices
