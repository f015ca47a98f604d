/*
 * Gives disks, volumes and image files one common face by passing each question on to the device
 * object it is bound to. The constructors set one of three pointers, and rebind() clears them all
 * before setting another, so the pointer that is set also decides the device class. Questions for
 * one kind get a neutral answer (null, 0, false or unknown) from the other kinds and after
 * release(). The identifier is copied at construction and outlives the binding. Disks and volumes
 * find each other through the engine, by identifier.
 */
#include "QM/Device.h"

#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Devices/VirtualDevice.h"
#include "QM/QuillmarkImpl.h"

namespace QM
{

namespace
{
// A missing device or identifier becomes an empty string, because a std::string must not be built
// from a null pointer.
std::string identifierOf(const Devices::Device* device)
{
    const char* identifier = device ? device->getIdentifier() : nullptr;
    return identifier ? std::string(identifier) : std::string();
}
}  // namespace

Device::Device(QuillmarkImpl* engine, Devices::LogicalDevice* device)
    : FEngine(engine), FLogical(device), FIdentifier(identifierOf(device))
{
}

Device::Device(QuillmarkImpl* engine, Devices::PhysicalDevice* device)
    : FEngine(engine), FPhysical(device), FIdentifier(identifierOf(device))
{
}

Device::Device(QuillmarkImpl* engine, Devices::VirtualDevice* device)
    : FEngine(engine), FVirtual(device), FIdentifier(identifierOf(device))
{
}

// release() has to come first: it clears the pointers of the other kinds and sets FGone, which is
// then corrected here. Rebinding to null is the same as releasing. FIdentifier keeps its value
// from construction.
void Device::rebind(Devices::LogicalDevice* device)
{
    release();
    FLogical = device;
    FGone = device == nullptr;
}

// Without release(), an old FLogical would still be found first by device() and getDeviceClass().
void Device::rebind(Devices::PhysicalDevice* device)
{
    release();
    FPhysical = device;
    FGone = device == nullptr;
}

void Device::rebind(Devices::VirtualDevice* device)
{
    release();
    FVirtual = device;
    FGone = device == nullptr;
}

// Only forgets the pointers; the device objects are not deleted here. FIdentifier stays, so the
// device can still be named.
void Device::release()
{
    FLogical = nullptr;
    FPhysical = nullptr;
    FVirtual = nullptr;
    FGone = true;
}

// Tests the pointers in the same order as device(), so class and object agree.
EDeviceClass Device::getDeviceClass() const
{
    if (FLogical)
        return Devices::dcLogical;
    if (FPhysical)
        return Devices::dcPhysical;
    if (FVirtual)
        return Devices::dcVirtual;
    return Devices::dcUnknown;
}

// Null when nothing is bound, as FVirtual is then null too; callers have to check.
Devices::Device* Device::device() const
{
    if (FLogical)
        return FLogical;
    if (FPhysical)
        return FPhysical;
    return FVirtual;
}

// A bound device answers for itself, even with null. The stored copy is used only once the device
// is gone, and that pointer is valid no longer than this object.
const char* Device::getIdentifier() const
{
    if (Devices::Device* d = device())
        return d->getIdentifier();
    return FGone && !FIdentifier.empty() ? FIdentifier.c_str() : nullptr;
}

// Does not depend on the binding, and is empty rather than null when there was no identifier.
const std::string& Device::identifierKey() const { return FIdentifier; }

const char* Device::getUniquePath() const
{
    Devices::Device* d = device();
    return d ? d->getUniquePath() : nullptr;
}

const char* Device::getPropertyIdentifier() const
{
    Devices::Device* d = device();
    return d ? d->getPropertyIdentifier() : nullptr;
}

bool Device::hasReadAccess() const
{
    Devices::Device* d = device();
    return d && d->hasReadAccess();
}

bool Device::hasWriteAccess() const
{
    Devices::Device* d = device();
    return d && d->hasWriteAccess();
}

// The one yes-or-no answer that is true without a device, so that a missing device never looks
// writable.
bool Device::isReadOnly() const
{
    Devices::Device* d = device();
    return !d || d->isReadOnly();
}

bool Device::isReady() const
{
    Devices::Device* d = device();
    return d && d->isReady();
}

// 0 without a device: check before dividing by it.
uint32_t Device::getBlockSize() const
{
    Devices::Device* d = device();
    return d ? d->getBlockSize() : 0;
}

uint64_t Device::getBlockCount() const
{
    Devices::Device* d = device();
    return d ? d->getBlockCount() : 0;
}

bool Device::containsPath(const char* path) const
{
    Devices::Device* d = device();
    return d && path && d->containsPath(path);
}

// False also when no device is bound, so false alone does not mean a system device.
bool Device::isNotSystemDevice() const
{
    Devices::Device* d = device();
    return d && !d->isSystemDevice();
}

// --- a disk -----------------------------------------------------------------------------

Devices::EPhysicalDeviceType Device::getPhysicalDeviceType() const
{
    // Asks FPhysical directly, since device() returns the common base type, which would need a
    // cast.
    return FPhysical ? FPhysical->getDeviceType() : Devices::pdtUnknown;
}

const char* Device::getHardwareVendor() const { return FPhysical ? FPhysical->getHardwareVendor() : nullptr; }
const char* Device::getHardwareModel() const { return FPhysical ? FPhysical->getHardwareModel() : nullptr; }
const char* Device::getHardwareSerial() const { return FPhysical ? FPhysical->getHardwareSerial() : nullptr; }
const char* Device::getHardwareRevision() const
{
    return FPhysical ? FPhysical->getHardwareRevision() : nullptr;
}
const char* Device::getMediaSerial() const { return FPhysical ? FPhysical->getMediaSerial() : nullptr; }
bool Device::isDevicePresent() const { return FPhysical && FPhysical->isDevicePresent(); }
bool Device::isMediaPresent() const { return FPhysical && FPhysical->isMediaPresent(); }
Devices::EBusType Device::getBusType() const { return FPhysical ? FPhysical->getBusType() : Devices::btUnknown; }
uint32_t Device::getLogicalDeviceCount() const { return FPhysical ? FPhysical->getLogicalDeviceCount() : 0; }

// The index is passed on unchecked.
const char* Device::getLogicalDeviceId(uint32_t index) const
{
    return FPhysical ? FPhysical->getLogicalDeviceId(index) : nullptr;
}

// A disk knows its volumes only by identifier; the engine turns that into a Device. Without an
// identifier the engine is not asked.
Device* Device::getLogicalDevice(uint32_t index) const
{
    const char* identifier = getLogicalDeviceId(index);
    return identifier ? FEngine->findLogicalDevice(identifier) : nullptr;
}

uint16_t Device::getUSBVID() const { return FPhysical ? FPhysical->getUSBVID() : 0; }
uint16_t Device::getUSBPID() const { return FPhysical ? FPhysical->getUSBPID() : 0; }

// --- a volume ---------------------------------------------------------------------------

Devices::ELogicalDeviceType Device::getLogicalDeviceType() const
{
    return FLogical ? FLogical->getDeviceType() : Devices::ldtUnknown;
}

uint32_t Device::getMountCount() const { return FLogical ? FLogical->getMountCount() : 0; }
const char* Device::getMountPoint(uint32_t index) const { return FLogical ? FLogical->getMountPoint(index) : nullptr; }
uint32_t Device::getPhysicalDeviceCount() const { return FLogical ? FLogical->getPhysicalDeviceCount() : 0; }

const char* Device::getPhysicalDeviceId(uint32_t index) const
{
    return FLogical ? FLogical->getPhysicalDeviceId(index) : nullptr;
}

// Looks at the first disk only. For a volume on several disks the others are reached through
// getPhysicalDeviceId() with a higher index.
Device* Device::getPhysicalDevice() const
{
    const char* identifier = getPhysicalDeviceId(0);
    return identifier ? FEngine->findPhysicalDevice(identifier) : nullptr;
}

const char* Device::getVolumeLabel() const { return FLogical ? FLogical->getVolumeLabel() : nullptr; }
const char* Device::getVolumeSerial() const { return FLogical ? FLogical->getVolumeSerial() : nullptr; }
bool Device::isFormatted() const { return FLogical && FLogical->isFormatted(); }
// 0 can mean a full volume or no volume at all; getDeviceClass() tells which.
uint64_t Device::getFreeBlockCount() const { return FLogical ? FLogical->getFreeBlockCount() : 0; }
uint64_t Device::getUsedBlockCount() const { return FLogical ? FLogical->getUsedBlockCount() : 0; }
uint64_t Device::getFreeReservedBlockCount() const
{
    return FLogical ? FLogical->getFreeReservedBlockCount() : 0;
}

// --- an image file ----------------------------------------------------------------------

const char* Device::getFileName() const { return FVirtual ? FVirtual->getFileName() : nullptr; }
// Both offsets are 0 when this is not an image file.
uint64_t Device::getBeginOffset() const { return FVirtual ? FVirtual->getBeginOffset() : 0; }
uint64_t Device::getEndOffset() const { return FVirtual ? FVirtual->getEndOffset() : 0; }

}  // namespace QM
