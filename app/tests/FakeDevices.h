/*
 * Stands in for the engine's device layer with objects whose getters hand back public fields or
 * fixed values. A test makes a device with disk(), volume() or image() on the manager, sets the
 * fields of the returned reference and gives the manager to the code it tests, which then finds
 * the devices by index or identifier. The manager owns the devices, so it has to outlive whatever
 * uses them. Disks and volumes name each other by identifier strings alone, and nothing checks
 * that both sides agree. No data can be read or written through the fakes.
 */
#pragma once
// Disks, volumes and image files described by plain fields, and a device manager that lists
// them, for the controller model's device-list tests: any table of devices without hardware.

#include "Devices/DeviceManager.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Devices/VirtualDevice.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KxAppTest
{

/// The fields every fake device shares.
template <class Base>
class FakeDevice : public Base
{
public:
    // The fakes hold no pointer back to the manager that owns them, so code given one of them must
    // cope with null here.
    Devices::DeviceManager* getManager() const override { return nullptr; }
    // This pointer, like those of the other text getters, goes into the field's own string: it
    // holds until the field is changed or the device is gone.
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FUniquePath.c_str(); }
    const char* getPropertyIdentifier() const override { return FIdentifier.c_str(); }
    bool hasReadAccess() const override { return FReadAccess; }
    bool hasWriteAccess() const override { return false; }
    bool isReadOnly() const override { return true; }
    bool isReady() const override { return FReady; }
    // With the default FBlockCount of 2048 a device is 2048 x 512 bytes = 1 MiB. A test that wants
    // another size sets the block count.
    uint32_t getBlockSize() const override { return 512; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return 256; }
    void refresh() override {}
    // Refuses and leaves the caller's pointer as it was. FReadAccess changes only what
    // hasReadAccess() answers, not this.
    ErrorCodes::EResult createBlockReader(std::unique_ptr<Utils::BlockReader>&) override
    {
        return ErrorCodes::resNotSupported;
    }
    ErrorCodes::EResult createBlockWriter(std::unique_ptr<Utils::BlockWriter>&) override
    {
        return ErrorCodes::resReadOnly;
    }
    bool isSystemDevice() const override { return FHoldsRoot; }
    // Matches just the path "/" itself: "/home" gives false even on the device that holds the
    // root.
    bool containsPath(const char* path) const override { return FHoldsRoot && std::strcmp(path, "/") == 0; }

    std::string FIdentifier;
    std::string FUniquePath;
    bool FReady = true;
    bool FReadAccess = true;
    bool FHoldsRoot = false;
    uint64_t FBlockCount = 2048;
};

// A disk on the USB bus with removable media unless the test says otherwise. Its text fields start
// empty, so a vendor or model shows only when it is set.
class FakeDisk : public FakeDevice<Devices::PhysicalDevice>
{
public:
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcPhysical; }
    Devices::EPhysicalDeviceType getDeviceType() const override { return FType; }
    const char* getHardwareVendor() const override { return FVendor.c_str(); }
    const char* getHardwareModel() const override { return FModel.c_str(); }
    const char* getHardwareSerial() const override { return FSerial.c_str(); }
    const char* getHardwareRevision() const override { return FRevision.c_str(); }
    const char* getMediaSerial() const override { return FMediaSerial.c_str(); }
    bool isDevicePresent() const override { return true; }
    // The disk itself is always present, so FReady = false describes a drive with nothing in it
    // rather than one that was unplugged.
    bool isMediaPresent() const override { return FReady; }
    Devices::EBusType getBusType() const override { return FBus; }
    uint32_t getLogicalDeviceCount() const override { return static_cast<uint32_t>(FVolumes.size()); }
    const char* getLogicalDeviceId(uint32_t index) const override
    {
        // The IDs come from FVolumes as the test wrote them; an index past the end gives null.
        return index < FVolumes.size() ? FVolumes[index].c_str() : nullptr;
    }
    uint32_t getPortNumber() const override { return 0; }
    uint16_t getUSBVID() const override { return FVendorId; }
    uint16_t getUSBPID() const override { return FProductId; }

    Devices::EPhysicalDeviceType FType = Devices::pdtRemovableDisk;
    Devices::EBusType FBus = Devices::btUSB;
    std::string FVendor;
    std::string FModel;
    std::string FSerial;
    std::string FRevision;
    std::string FMediaSerial;
    std::vector<std::string> FVolumes;
    uint16_t FVendorId = 0;
    uint16_t FProductId = 0;
};

// A mounted or unmounted volume, depending on whether FMountPoints has entries. FDisks holds the
// identifiers of the disks it lies on.
class FakeVolume : public FakeDevice<Devices::LogicalDevice>
{
public:
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcLogical; }
    Devices::ELogicalDeviceType getDeviceType() const override { return FType; }
    uint32_t getAliasCount() const override { return 0; }
    const char* getAlias(uint32_t) const override { return nullptr; }
    uint32_t getMountCount() const override { return static_cast<uint32_t>(FMountPoints.size()); }
    const char* getMountPoint(uint32_t index) const override
    {
        return index < FMountPoints.size() ? FMountPoints[index].c_str() : nullptr;
    }
    uint32_t getPhysicalDeviceCount() const override { return static_cast<uint32_t>(FDisks.size()); }
    const char* getPhysicalDeviceId(uint32_t index) const override
    {
        return index < FDisks.size() ? FDisks[index].c_str() : nullptr;
    }
    const char* getVolumeLabel() const override { return FLabel.c_str(); }
    const char* getVolumeSerial() const override { return FSerial.c_str(); }
    bool isFormatted() const override { return true; }
    // 100 free and 1948 used blocks make up the default 2048. Both are fixed, so they no longer
    // add up once a test changes FBlockCount.
    uint64_t getFreeBlockCount() const override { return 100; }
    uint64_t getUsedBlockCount() const override { return 1948; }
    uint64_t getFreeReservedBlockCount() const override { return 0; }

    Devices::ELogicalDeviceType FType = Devices::ldtRemovableDisk;
    std::vector<std::string> FMountPoints;
    std::vector<std::string> FDisks;
    std::string FLabel;
    std::string FSerial;
};

// An image file, whose path serves as its identifier as well.
class FakeImage : public FakeDevice<Devices::VirtualDevice>
{
public:
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcVirtual; }
    const char* getFileName() const override { return FIdentifier.c_str(); }
    uint64_t getBeginOffset() const override { return FBegin; }
    uint64_t getEndOffset() const override { return FEnd; }

    uint64_t FBegin = 0;
    // 1048576 is 2048 x 512, which fits the default block count. The two fields are not tied
    // together: setting FEnd leaves getBlockCount() unchanged.
    uint64_t FEnd = 1048576;
};

/// Lists the fake devices in the order they were added.
class FakeDeviceManager : public Devices::DeviceManager
{
public:
    void setIncludeFloppies(bool) override {}
    void setIncludeCDDVD(bool) override {}
    void setFilter(Devices::DeviceFilter*) override {}
    // Reports success and changes nothing; a device comes or goes only when the test alters the
    // lists.
    ErrorCodes::EResult rescanDevices() override { return ErrorCodes::resOK; }
    uint32_t physicalDeviceCount() const override { return static_cast<uint32_t>(FDisks.size()); }
    Devices::PhysicalDevice* findPhysicalDevice(const char* identifier) const override { return find(FDisks, identifier); }
    Devices::PhysicalDevice* physicalDevice(uint32_t index) const override { return at(FDisks, index); }
    uint32_t logicalDeviceCount() const override { return static_cast<uint32_t>(FVolumes.size()); }
    Devices::LogicalDevice* findLogicalDevice(const char* identifier) const override { return find(FVolumes, identifier); }
    Devices::LogicalDevice* logicalDevice(uint32_t index) const override { return at(FVolumes, index); }
    uint32_t virtualDeviceCount() const override { return static_cast<uint32_t>(FImages.size()); }
    Devices::VirtualDevice* findVirtualDevice(const char* identifier) const override { return find(FImages, identifier); }
    Devices::VirtualDevice* virtualDevice(uint32_t index) const override { return at(FImages, index); }
    // The set refusal is looked at first, then whether the path is already listed, and only then
    // is the image added. The offsets and the last number are ignored, so the new image has the
    // default size whatever the caller asked for.
    ErrorCodes::EResult addVirtualDevice(const char* fileName, uint64_t, uint64_t, uint32_t) override
    {
        if (FAddImageResult != ErrorCodes::resOK)
            return FAddImageResult;
        if (find(FImages, fileName))
            return ErrorCodes::resInvalidParameter;
        image(fileName);
        return ErrorCodes::resOK;
    }
    ErrorCodes::EResult removeVirtualDevice(const char*) override { return ErrorCodes::resNotFound; }
    // The fakes never hand out readers or writers.
    void releaseBlockReader(Utils::BlockReader*) override {}
    void releaseBlockWriter(Utils::BlockWriter*) override {}

    // The returned reference stays good when more disks are added: a growing vector moves the
    // owning pointers, not the disks they point to. The same holds for volume() and image().
    FakeDisk& disk(const std::string& identifier)
    {
        FDisks.push_back(std::make_unique<FakeDisk>());
        FDisks.back()->FIdentifier = identifier;
        return *FDisks.back();
    }
    FakeVolume& volume(const std::string& identifier)
    {
        FVolumes.push_back(std::make_unique<FakeVolume>());
        FVolumes.back()->FIdentifier = identifier;
        return *FVolumes.back();
    }
    FakeImage& image(const std::string& path)
    {
        FImages.push_back(std::make_unique<FakeImage>());
        FImages.back()->FIdentifier = path;
        return *FImages.back();
    }

    std::vector<std::unique_ptr<FakeDisk>> FDisks;
    std::vector<std::unique_ptr<FakeVolume>> FVolumes;
    std::vector<std::unique_ptr<FakeImage>> FImages;
    /// Not resOK: every image file is refused with this.
    ErrorCodes::EResult FAddImageResult = ErrorCodes::resOK;

private:
    // Compares in list order and gives the first match, or null. The identifier itself must not be
    // null, since it is compared with a std::string.
    template <class T>
    static T* find(const std::vector<std::unique_ptr<T>>& list, const char* identifier)
    {
        for (const auto& device : list)
            if (device->FIdentifier == identifier)
                return device.get();
        return nullptr;
    }
    template <class T>
    static T* at(const std::vector<std::unique_ptr<T>>& list, uint32_t index)
    {
        return index < list.size() ? list[index].get() : nullptr;
    }
};

}  // namespace KxAppTest
