#pragma once
// A volume: a partition, or a file system written to a whole disk, or the medium of a CD/DVD
// or floppy drive.

#include "Devices/Device.h"

namespace Devices
{

class LogicalDevice : public Device
{
public:
    virtual ELogicalDeviceType getDeviceType() const = 0;
    /// Other names of the volume. Indexed accessors answer null at or beyond their count.
    virtual uint32_t getAliasCount() const = 0;
    virtual const char* getAlias(uint32_t index) const = 0;
    /// Where the volume is mounted; each mount point ends with "/".
    virtual uint32_t getMountCount() const = 0;
    virtual const char* getMountPoint(uint32_t index) const = 0;
    /// Disks the volume lies on, by identifier.
    virtual uint32_t getPhysicalDeviceCount() const = 0;
    virtual const char* getPhysicalDeviceId(uint32_t index) const = 0;
    virtual const char* getVolumeLabel() const = 0;
    /// The 32-bit volume serial number as "%04X:%04X" (high half first); empty when unknown.
    virtual const char* getVolumeSerial() const = 0;
    /// A file system was recognised on the volume.
    virtual bool isFormatted() const = 0;
    virtual uint64_t getFreeBlockCount() const = 0;
    virtual uint64_t getUsedBlockCount() const = 0;
    /// Free blocks that the current user may not use.
    virtual uint64_t getFreeReservedBlockCount() const = 0;

    void describe(Log::ObjectDescriber& describer) const override;
};

}  // namespace Devices
