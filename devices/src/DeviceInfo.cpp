#include "Devices/DeviceInfo.h"

#include "Log/ObjectDescriber.h"

namespace Devices
{

std::string interfaceClassName(EInterfaceClass value)
{
    switch (value) {
    case icDisk: return "Disk";
    case icCDROM: return "CDROM";
    case icWriteOnceDisk: return "WriteOnceDisk";
    case icFloppy: return "Floppy";
    case icVolume: return "Volume";
    case icHiddenVolume: return "HiddenVolume";
    }
    return "(EInterfaceClass)" + std::to_string(static_cast<int32_t>(value));
}

std::string DeviceInfo::devicePath() const
{
    for (const std::set<std::string>* paths :
         {&FDiskDIPaths, &FCDROMDIPaths, &FWriteOnceDiskDIPaths, &FFloppyDIPaths, &FVolumeDIPaths})
        if (!paths->empty())
            return *paths->begin();
    return {};
}

std::string DeviceInfo::property(const std::string& name) const
{
    const auto it = FProperties.find(name);
    return it != FProperties.end() ? it->second : std::string();
}

void DeviceInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FClass", interfaceClassName(FClass));
    describer.field("FInstanceID", FInstanceID);
    describer.field("FKernelName", FKernelName);
    describer.field("FDeviceType", FDeviceType);
    describer.field("FEnumeratorName", FEnumeratorName);
    describer.field("FDriverName", FDriverName);
    describer.field("FMajor", FMajor);
    describer.field("FMinor", FMinor);
    describer.field("FVolumeDIPaths", FVolumeDIPaths);
    describer.field("FDiskDIPaths", FDiskDIPaths);
    describer.field("FCDROMDIPaths", FCDROMDIPaths);
    describer.field("FWriteOnceDiskDIPaths", FWriteOnceDiskDIPaths);
    describer.field("FFloppyDIPaths", FFloppyDIPaths);
    describer.field("FSections", FSections);
    describer.field("FParentAddress", FParentAddress);
    describer.field("FParentID", FParentID);
    describer.field("FUSBVendorID", static_cast<uint32_t>(FUSBVendorID));
    describer.field("FUSBProductID", static_cast<uint32_t>(FUSBProductID));
    describer.field("FProperties", FProperties);
}

}  // namespace Devices
