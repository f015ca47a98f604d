// Every property of a disk, a volume and an image file under its name and value text.

#include "linux/DeviceManagerImpl.h"
#include "FixtureDevicePaths.h"

#include "DeviceTrees.h"

#include "Devices/DevicePropertyMap.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Devices/VirtualDevice.h"
#include "Translation/VariableSet.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Devices;
using Map = std::map<std::string, std::string>;

namespace
{

using namespace FixtureDevicePaths;

// Starts from an empty set each time. A name already present would keep its old value, so a set
// used for two devices would mix their properties.
Map propertiesOf(const Device& device)
{
    Translation::VariableSet variables;
    fillPropertyMap(device, variables);
    return variables.variables();
}

// A disk that lists volume identifiers of its own choosing.
class ListingDisk : public PhysicalDevice
{
public:
    // The manager is borrowed and has to outlive the disk; the volume identifiers are owned by it.
    // They need not exist in the manager, which is what the last test relies on.
    ListingDisk(DeviceManager* manager, std::vector<std::string> volumes)
        : FManager(manager), FVolumes(std::move(volumes))
    {
    }
    DeviceManager* getManager() const override { return FManager; }
    EDeviceClass getDeviceClass() const override { return dcPhysical; }
    const char* getIdentifier() const override { return "PD:fake"; }
    const char* getUniquePath() const override { return "/dev/fake"; }
    const char* getPropertyIdentifier() const override { return ""; }
    bool hasReadAccess() const override { return true; }
    bool hasWriteAccess() const override { return false; }
    bool isReadOnly() const override { return false; }
    bool isReady() const override { return true; }
    uint32_t getBlockSize() const override { return 4096; }
    // Larger than 4294967295, so a block count cut to 32 bits on its way to the text would show.
    uint64_t getBlockCount() const override { return 5000000000ull; }
    uint32_t getOptimalBlockCount() const override { return 0; }
    void refresh() override {}
    ErrorCodes::EResult createBlockReader(std::unique_ptr<Utils::BlockReader>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    ErrorCodes::EResult createBlockWriter(std::unique_ptr<Utils::BlockWriter>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    bool isSystemDevice() const override { return true; }
    bool containsPath(const char*) const override { return false; }
    // A value with no name in the property map's table, used to see what text comes out for it.
    EPhysicalDeviceType getDeviceType() const override { return static_cast<EPhysicalDeviceType>(9); }
    // A tab and a space in front and a space behind, for the trimming. The written \0 ends the C
    // string there, so readers see the text up to that last space.
    const char* getHardwareVendor() const override { return "\t Vendor \0"; }
    const char* getHardwareModel() const override { return "  Model X  "; }
    const char* getHardwareSerial() const override { return "SN1 "; }
    const char* getHardwareRevision() const override { return "1.0"; }
    const char* getMediaSerial() const override { return "00ff"; }
    bool isDevicePresent() const override { return true; }
    bool isMediaPresent() const override { return true; }
    EBusType getBusType() const override { return btNVME; }
    uint32_t getLogicalDeviceCount() const override { return static_cast<uint32_t>(FVolumes.size()); }
    const char* getLogicalDeviceId(uint32_t index) const override
    {
        // An index past the end gives null, not a read beyond the vector.
        return index < FVolumes.size() ? FVolumes[index].c_str() : nullptr;
    }
    uint32_t getPortNumber() const override { return 7; }
    uint16_t getUSBVID() const override { return 0; }
    uint16_t getUSBPID() const override { return 0; }

private:
    DeviceManager* FManager;
    std::vector<std::string> FVolumes;
};

}  // namespace

TEST(DevicePropertyMap, DiskWithoutVolumes)
{
    KX_REQUIRE_DEVICE_TREES();
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("machine"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // Identifiers are the prefix "PD:" followed by the device's fixture path.
    const PhysicalDevice* reader = manager.findPhysicalDevice(("PD:" + kSdb).c_str());
    ASSERT_NE(reader, nullptr);
    // The whole map is compared, so a property that is missing, added or renamed fails the test. A
    // change to the properties of a disk has to be repeated here. This reader holds no medium: its
    // block figures are 0 and it is not ready, while the device itself still counts as present.
    const Map expected = {
        {"BlockCount", "0"},
        {"BlockSize", "0"},
        {"Identifier", "PD:" + kSdb},
        {"DeviceClass", "dcPhysical"},
        {"OptimalBlockCount", "0"},
        {"PropertyIdentifier", ""},
        {"ReadOnly", "true"},
        {"Ready", "false"},
        {"ReadAccess", "true"},
        {"WriteAccess", "true"},
        {"UniquePath", (DeviceTrees::folder() / "machine/dev/sdb").string()},
        {"BusType", "btUSB"},
        {"DevicePresent", "true"},
        {"DeviceType", "pdtRemovableDisk"},
        {"HardwareModel", "SD/MMC"},
        {"HardwareRevision", "1.00"},
        {"HardwareSerial", "000000000001"},
        {"HardwareVendor", "Generic-"},
        {"LogicalDeviceCount", "0"},
        {"PortNumber", "4"},
        {"MountPoints", ""},
        {"MediaPresent", "false"},
        {"MediaSerial", ""},
    };
    EXPECT_EQ(propertiesOf(*reader), expected);
}

TEST(DevicePropertyMap, DiskWithVolumesListsTheirMountPoints)
{
    KX_REQUIRE_DEVICE_TREES();
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("machine"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const Map map = propertiesOf(*manager.findPhysicalDevice(("PD:" + kSda).c_str()));
    EXPECT_EQ(map.at("LogicalDeviceCount"), "2");
    EXPECT_EQ(map.at("LogicalDevice0"), "LD:" + kSda + "/sda1");
    // The index follows the order of the disk's volumes and not the partition number, so sda5 is
    // number 1.
    EXPECT_EQ(map.at("LogicalDevice1"), "LD:" + kSda + "/sda5");
    EXPECT_EQ(map.count("LogicalDevice2"), 0u);
    // The mount points of both volumes are joined with single spaces. "/mnt/My Data/" itself
    // contains a space and is not escaped, so this text cannot be split back into paths reliably.
    EXPECT_EQ(map.at("MountPoints"), "/ /home/user/data/ /mnt/My Data/");
    EXPECT_EQ(map.at("HardwareVendor"), "ATA");
    EXPECT_EQ(map.at("BusType"), "btSATA");
    EXPECT_EQ(map.at("DeviceType"), "pdtFixedDisk");
    EXPECT_EQ(map.at("BlockCount"), "976773168");
}

TEST(DevicePropertyMap, Volume)
{
    KX_REQUIRE_DEVICE_TREES();
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("machine"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // A volume on a partition is named "LD:", the path of its disk, and the partition's name.
    const LogicalDevice* stick = manager.findLogicalDevice(("LD:" + kSdc + "/sdc1").c_str());
    ASSERT_NE(stick, nullptr);
    // Compared as a whole, like the disk's map. The mount points appear twice, once under a
    // numbered name and once in the joined text, and the two agree here because there is a single
    // mount.
    const Map expected = {
        {"BlockCount", "15631360"},
        {"BlockSize", "512"},
        {"Identifier", "LD:" + kSdc + "/sdc1"},
        {"DeviceClass", "dcLogical"},
        {"OptimalBlockCount", "0"},
        {"PropertyIdentifier", ""},
        {"ReadOnly", "false"},
        {"Ready", "true"},
        {"ReadAccess", "false"},
        {"WriteAccess", "false"},
        {"UniquePath", (DeviceTrees::folder() / "machine/dev/sdc1").string()},
        {"DeviceType", "ldtRemovableDisk"},
        {"Formatted", "true"},
        // The fixture's mount point does not exist here: no free-space figures.
        {"FreeBlockCount", "0"},
        {"FreeReservedBlockCount", "0"},
        {"MountCount", "1"},
        {"MountPoint0", "/media/user/PHOTOS/"},
        {"MountPoints", "/media/user/PHOTOS/"},
        {"PhysicalDeviceCount", "1"},
        {"PhysicalDevice0", "PD:" + kSdc},
        {"UsedBlockCount", "0"},
        {"VolumeLabel", "PHOTOS"},
        {"VolumeSerial", "1234:ABCD"},
    };
    EXPECT_EQ(propertiesOf(*stick), expected);

    // This identifier has no partition part: the volume is on the card itself.
    const LogicalDevice* card = manager.findLogicalDevice(("LD:" + kMmc).c_str());
    ASSERT_NE(card, nullptr);
    const Map unmounted = propertiesOf(*card);
    EXPECT_EQ(unmounted.at("MountCount"), "0");
    // Without a mount the joined text is present but empty, whereas the numbered name is left out
    // altogether. at() would throw if "MountPoints" were missing.
    EXPECT_EQ(unmounted.at("MountPoints"), "");
    EXPECT_EQ(unmounted.count("MountPoint0"), 0u);
}

TEST(DevicePropertyMap, ImageFileGetsOnlyTheCommonProperties)
{
    const std::filesystem::path file = KxTest::workDir() / "propertymap.img";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the manager looks at it. Its 1024 bytes make 2 blocks of 512.
    std::ofstream(file, std::ios::binary) << std::string(1024, 'x');
    // Paths that do not exist keep the disks of the machine running the test out of it. No fixture
    // tree is used, so this test does not require one.
    Linux::SystemRoots roots;
    roots.FSysfs = "/nonexistent";
    roots.FUdevData = "/nonexistent";
    Linux::DeviceManagerImpl manager(roots);
    ASSERT_EQ(manager.addVirtualDevice(file.c_str(), 0, 0, 512), ErrorCodes::resOK);
    // There are no bus, hardware, volume or mount names: an image file gets the properties shared
    // by the device classes and nothing more. The identifier, the property identifier and the
    // unique path are all the file's path.
    const Map expected = {
        {"BlockCount", "2"},
        {"BlockSize", "512"},
        {"Identifier", file.string()},
        {"DeviceClass", "dcVirtual"},
        {"OptimalBlockCount", "512"},
        {"PropertyIdentifier", file.string()},
        {"ReadOnly", "true"},
        {"Ready", "true"},
        {"ReadAccess", "true"},
        {"WriteAccess", "false"},
        {"UniquePath", file.string()},
    };
    // The manager started out empty, so the file just added has index 0.
    EXPECT_EQ(propertiesOf(*manager.virtualDevice(0)), expected);
}

TEST(DevicePropertyMap, UnknownVolumesKeepTheOtherIndexesAndTextsAreTrimmed)
{
    KX_REQUIRE_DEVICE_TREES();
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("machine"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // The first identifier is unknown to the manager and the second exists after the rescan.
    // Putting the unknown one first shows whether the numbering closes up over it.
    const ListingDisk disk(&manager, {"LD:/devices/unknown", "LD:" + kSdc + "/sdc1"});
    Translation::VariableSet variables;
    variables.set("BusType", "preset");  // a name already present keeps its value
    fillPropertyMap(disk, variables);
    const Map& map = variables.variables();
    EXPECT_EQ(map.at("BusType"), "preset");
    // Counts the identifiers the disk lists, including the one that could not be found. Code that
    // walks the numbered names up to this count must expect gaps.
    EXPECT_EQ(map.at("LogicalDeviceCount"), "2");
    EXPECT_EQ(map.count("LogicalDevice0"), 0u);
    // Keeps the index it has on the disk; it does not move up to 0.
    EXPECT_EQ(map.at("LogicalDevice1"), "LD:" + kSdc + "/sdc1");
    // The unknown volume adds nothing, not even a separating space in front.
    EXPECT_EQ(map.at("MountPoints"), "/media/user/PHOTOS/");
    EXPECT_EQ(map.at("BlockCount"), "5000000000");
    EXPECT_EQ(map.at("DeviceType"), "");  // outside the table
    // Spaces and the tab are removed at both ends. The model below keeps its inner space: "  Model
    // X  " becomes "Model X".
    EXPECT_EQ(map.at("HardwareVendor"), "Vendor");
    EXPECT_EQ(map.at("HardwareModel"), "Model X");
    EXPECT_EQ(map.at("HardwareSerial"), "SN1");
    EXPECT_EQ(map.at("MediaSerial"), "00ff");
    EXPECT_EQ(map.at("PortNumber"), "7");
}
