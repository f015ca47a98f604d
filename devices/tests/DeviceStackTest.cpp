// The devices a file system rests on, over the "stacked" fixture tree (mapper, RAID and loop
// devices on disks), and through containsPath on this machine's own devices.

#include "linux/DeviceManagerImpl.h"
#include "linux/DeviceStack.h"

#include "DeviceTrees.h"

#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"

#include <gtest/gtest.h>

namespace
{

using Devices::Linux::devicesBelow;

// Device paths as they read below the sysfs root, without the folder of the fixture tree; the walk
// takes and returns them in this form.
const std::string Sda = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
const std::string Sdb = "/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb";
const std::string Sdc = "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc";
const std::string Virtual = "/devices/virtual/block/";

// FBelow is the complete expected set and includes FTop itself. FName becomes part of the test's
// name, so it has to be unique and made of letters and digits.
struct StackCase
{
    const char* FName;
    std::string FTop;
    std::set<std::string> FBelow;
};

class DeviceStack : public ::testing::TestWithParam<StackCase>
{
};

// The sets are compared whole, so a missing step fails as much as an extra one. From dm-2 the walk
// passes dm-1 and the partition sdc1 before it reaches the disk sdc, and all four are in the
// result.
TEST_P(DeviceStack, FollowsPartitionsSlavesAndLoopBackingFiles)
{
    KX_REQUIRE_DEVICE_TREES();
    const Devices::Linux::SystemAccess access(DeviceTrees::roots("stacked"));
    EXPECT_EQ(devicesBelow(access, GetParam().FTop), GetParam().FBelow);
}

// dm-5 has slaves that lead back to it; the walk has to end there with dm-5 alone instead of
// circling.
INSTANTIATE_TEST_SUITE_P(
    Stacked, DeviceStack,
    ::testing::Values(
        StackCase{"Partition", Sda + "/sda1", {Sda + "/sda1", Sda}},
        StackCase{"MapperOnAPartition", Virtual + "dm-1", {Virtual + "dm-1", Sdc + "/sdc1", Sdc}},
        StackCase{"MapperOnAMapper", Virtual + "dm-2", {Virtual + "dm-2", Virtual + "dm-1", Sdc + "/sdc1", Sdc}},
        StackCase{"Raid", Virtual + "md0", {Virtual + "md0", Sda + "/sda1", Sda, Sdb + "/sdb1", Sdb}},
        // The backing file lies on the stick's file system (and was deleted meanwhile).
        StackCase{"LoopOverAFile", Virtual + "loop3", {Virtual + "loop3", Sdc + "/sdc1", Sdc}},
        StackCase{"LoopOverALoopNode", Virtual + "loop4", {Virtual + "loop4", Virtual + "loop3", Sdc + "/sdc1", Sdc}},
        StackCase{"SlavesThatLoopBack", Virtual + "dm-5", {Virtual + "dm-5"}},
        StackCase{"Disk", Sdb, {Sdb}}),
    [](const auto& info) { return std::string(info.param.FName); });

// The current directory is a real one, while the manager reads its mounts and devices from the
// fixture, so no fixture disk may claim it.
TEST(DeviceStack, APathOfThisMachineIsNotOnAFixtureDevice)
{
    KX_REQUIRE_DEVICE_TREES();
    Devices::Linux::DeviceManagerImpl manager(DeviceTrees::roots("stacked"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const std::string here = std::filesystem::current_path().string();
    for (uint32_t i = 0; i < manager.physicalDeviceCount(); ++i)
        EXPECT_FALSE(manager.physicalDevice(i)->containsPath(here.c_str()));
    // An empty path gives an empty set; it is not taken for the root or the current directory.
    EXPECT_TRUE(Devices::Linux::devicesBelowPath(manager.access(), "").empty());
}

TEST(DeviceStack, ThisMachinesRootFileSystemRestsOnItsOwnDevice)
{
    // The real manager: the disk that holds "/" contains it; the walk from "/" names it.
    Devices::Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const std::set<std::string> below = Devices::Linux::devicesBelowPath(manager.access(), "/");
    // The root may be a file system without a block device, as in many containers, and then there
    // is no disk to look for.
    if (below.empty())
        GTEST_SKIP() << "the root file system has no block device here";
    bool held = false;
    // One holding disk is enough, since the root can also rest on several.
    for (uint32_t i = 0; i < manager.physicalDeviceCount(); ++i)
        held = held || manager.physicalDevice(i)->containsPath("/etc/hostname");
    EXPECT_TRUE(held);
}

}  // namespace
