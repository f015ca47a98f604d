#include "Devices/DevicePropertyMap.h"

#include "Devices/DeviceManager.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Translation/VariableSet.h"
#include "Utils/StringUtils.h"

#include <string>

namespace Devices
{
namespace
{

template <class E>
std::string nameOf(E value)
{
    const char* name = enumName(value);
    return name ? name : "";
}

void fillPhysical(const PhysicalDevice& disk, Translation::VariableSet& variables)
{
    variables.set("BusType", nameOf(disk.getBusType()));
    variables.set("DevicePresent", disk.isDevicePresent());
    variables.set("DeviceType", nameOf(disk.getDeviceType()));
    variables.set("HardwareModel", Utils::trim(disk.getHardwareModel()));
    variables.set("HardwareRevision", Utils::trim(disk.getHardwareRevision()));
    variables.set("HardwareSerial", Utils::trim(disk.getHardwareSerial()));
    variables.set("HardwareVendor", Utils::trim(disk.getHardwareVendor()));
    variables.set("LogicalDeviceCount", disk.getLogicalDeviceCount());
    variables.set("PortNumber", disk.getPortNumber());
    // Volumes the manager does not know are left out; the others keep their own index.
    std::string mountPoints;
    const DeviceManager* manager = disk.getManager();
    for (uint32_t i = 0; i < disk.getLogicalDeviceCount(); ++i) {
        const char* id = disk.getLogicalDeviceId(i);
        const LogicalDevice* volume = manager && id ? manager->findLogicalDevice(id) : nullptr;
        if (!volume)
            continue;
        variables.set("LogicalDevice" + std::to_string(i), id);
        for (uint32_t m = 0; m < volume->getMountCount(); ++m) {
            if (!mountPoints.empty())
                mountPoints += ' ';
            mountPoints += volume->getMountPoint(m);
        }
    }
    variables.set("MountPoints", mountPoints);
    variables.set("MediaPresent", disk.isMediaPresent());
    variables.set("MediaSerial", disk.getMediaSerial());
}

void fillLogical(const LogicalDevice& volume, Translation::VariableSet& variables)
{
    variables.set("DeviceType", nameOf(volume.getDeviceType()));
    variables.set("Formatted", volume.isFormatted());
    variables.set("FreeBlockCount", volume.getFreeBlockCount());
    variables.set("FreeReservedBlockCount", volume.getFreeReservedBlockCount());
    variables.set("MountCount", volume.getMountCount());
    std::string mountPoints;
    for (uint32_t j = 0; j < volume.getMountCount(); ++j) {
        const char* mountPoint = volume.getMountPoint(j);
        variables.set("MountPoint" + std::to_string(j), mountPoint);
        if (j > 0)
            mountPoints += ' ';
        mountPoints += mountPoint ? mountPoint : "";
    }
    variables.set("MountPoints", mountPoints);
    variables.set("PhysicalDeviceCount", volume.getPhysicalDeviceCount());
    for (uint32_t k = 0; k < volume.getPhysicalDeviceCount(); ++k)
        variables.set("PhysicalDevice" + std::to_string(k), volume.getPhysicalDeviceId(k));
    variables.set("UsedBlockCount", volume.getUsedBlockCount());
    variables.set("VolumeLabel", volume.getVolumeLabel());
    variables.set("VolumeSerial", volume.getVolumeSerial());
}

}  // namespace

void fillPropertyMap(const Device& device, Translation::VariableSet& variables)
{
    variables.set("BlockCount", device.getBlockCount());
    variables.set("BlockSize", device.getBlockSize());
    variables.set("Identifier", device.getIdentifier());
    variables.set("DeviceClass", nameOf(device.getDeviceClass()));
    variables.set("OptimalBlockCount", device.getOptimalBlockCount());
    variables.set("PropertyIdentifier", device.getPropertyIdentifier());
    variables.set("ReadOnly", device.isReadOnly());
    variables.set("Ready", device.isReady());
    variables.set("ReadAccess", device.hasReadAccess());
    variables.set("WriteAccess", device.hasWriteAccess());
    variables.set("UniquePath", device.getUniquePath());
    if (device.getDeviceClass() == dcPhysical) {
        if (const auto* disk = dynamic_cast<const PhysicalDevice*>(&device))
            fillPhysical(*disk, variables);
    } else if (device.getDeviceClass() == dcLogical) {
        if (const auto* volume = dynamic_cast<const LogicalDevice*>(&device))
            fillLogical(*volume, variables);
    }
}

}  // namespace Devices
