#include "Devices/Device.h"

#include "Devices/DeviceManager.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Devices/VirtualDevice.h"
#include "Log/ObjectDescriber.h"

namespace Devices
{

// Every value is read through the virtual accessors, so the log shows what callers see.
// 64-bit numbers are written as signed numbers.

void Device::describe(Log::ObjectDescriber& describer) const
{
    describer.field("DeviceClass", getDeviceClass());
    describer.field("Identifier", getIdentifier());
    describer.field("UniquePath", getUniquePath());
    describer.field("PropertyIdentifier", getPropertyIdentifier());
    describer.field("ReadAccess", hasReadAccess());
    describer.field("WriteAccess", hasWriteAccess());
    describer.field("ReadOnly", isReadOnly());
    describer.field("Ready", isReady());
    describer.field("BlockSize", getBlockSize());
    describer.field("BlockCount", static_cast<int64_t>(getBlockCount()));
    describer.field("OptimalBlockCount", getOptimalBlockCount());
}

void PhysicalDevice::describe(Log::ObjectDescriber& describer) const
{
    Device::describe(describer);
    describer.field("DeviceType", getDeviceType());
    describer.field("HardwareVendor", getHardwareVendor());
    describer.field("HardwareModel", getHardwareModel());
    describer.field("HardwareSerial", getHardwareSerial());
    describer.field("HardwareRevision", getHardwareRevision());
    describer.field("MediaSerial", getMediaSerial());
    describer.field("DevicePresent", isDevicePresent());
    describer.field("MediaPresent", isMediaPresent());
    describer.field("BusType", getBusType());
    describer.field("PortNumber", getPortNumber());
    describer.field("USBVID", static_cast<uint32_t>(getUSBVID()));
    describer.field("USBPID", static_cast<uint32_t>(getUSBPID()));
}

void LogicalDevice::describe(Log::ObjectDescriber& describer) const
{
    Device::describe(describer);
    describer.field("DeviceType", getDeviceType());
    describer.field("VolumeLabel", getVolumeLabel());
    describer.field("VolumeSerial", getVolumeSerial());
    describer.field("Formatted", isFormatted());
    describer.field("FreeBlockCount", static_cast<int64_t>(getFreeBlockCount()));
    describer.field("UsedBlockCount", static_cast<int64_t>(getUsedBlockCount()));
    describer.field("FreeReservedBlockCount", static_cast<int64_t>(getFreeReservedBlockCount()));
}

void VirtualDevice::describe(Log::ObjectDescriber& describer) const
{
    Device::describe(describer);
    describer.field("FileName", getFileName());
    describer.field("BeginOffset", static_cast<int64_t>(getBeginOffset()));
    describer.field("EndOffset", static_cast<int64_t>(getEndOffset()));
}

void DeviceManager::describe(Log::ObjectDescriber&) const {}

std::string DeviceManager::findOverwriteRefusal(const std::string&, const std::string&,
                                                const std::vector<ProtectedPlace>&) const
{
    return "the device manager cannot tell what rests on the device";
}

std::vector<std::string> DeviceManager::mountPointsOn(const std::string&, const std::string&) const
{
    return {};
}

}  // namespace Devices
