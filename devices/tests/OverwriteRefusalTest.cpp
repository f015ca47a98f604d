// Which devices a backup or wipe must not overwrite, over the "guarded" fixture tree (one disk
// per reason), which mount points rest on a device, and the disk of this machine's "/".

#include "linux/DeviceManagerImpl.h"
#include "linux/DeviceStack.h"

#include "DeviceTrees.h"

#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Platform/MountInfo.h"

#include <gtest/gtest.h>

namespace
{

std::string disk(char letter)
{
    return std::string("PD:/devices/platform/host") + char('0' + (letter - 'a')) + "/block/sd" + letter;
}

const std::vector<Devices::ProtectedPlace> Places{{"/var/scratch/kx", "a scratch folder"},
                                                  {"/home/user", "the user's home folder"}};

struct RefusalCase
{
    const char* FName;
    std::string FIdentifier;
    std::string FPath;
    /// Words the reason must hold; empty when the device may be overwritten.
    std::string FReason;
};

class OverwriteRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(OverwriteRefusal, NamesTheReason)
{
    KX_REQUIRE_DEVICE_TREES();
    Devices::Linux::DeviceManagerImpl manager(DeviceTrees::roots("guarded"));
    const std::string reason = manager.findOverwriteRefusal(GetParam().FIdentifier, GetParam().FPath, Places);
    if (GetParam().FReason.empty())
        EXPECT_EQ(reason, "");
    else
        EXPECT_NE(reason.find(GetParam().FReason), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Guarded, OverwriteRefusal,
    ::testing::Values(
        RefusalCase{"RootDisk", disk('a'), "", "running system (/)"},
        RefusalCase{"RootPartition", disk('a').replace(0, 2, "LD") + "/sda1", "", "running system"},
        // A partition of the root disk that holds nothing of the system, but a RAID set.
        RefusalCase{"RaidMember", disk('a').replace(0, 2, "LD") + "/sda2", "", "md0"},
        RefusalCase{"Boot", disk('b'), "", "boot files (/boot)"},
        RefusalCase{"BootEfi", disk('c'), "", "boot files (/boot/efi)"},
        RefusalCase{"SwapPartition", disk('d'), "", "swap space (/dev/sdd2)"},
        RefusalCase{"SwapFileWithASpace", disk('e'), "", "swap space (/srv/swap file)"},
        RefusalCase{"MappingOnAPartition", disk('f'), "", "dm-2"},
        RefusalCase{"ScratchFolder", disk('g'), "", "a scratch folder (/var/scratch/kx)"},
        // /home is a mapping on sdh1: the stack is followed down (the holder is found first).
        RefusalCase{"HomeOnAMapping", disk('h'), "", "dm-3"},
        RefusalCase{"HomeMappingItself", "LD:/devices/virtual/block/dm-3", "", "the user's home folder"},
        RefusalCase{"FreeDisk", disk('i'), "", ""},
        // An image file named by a node path is that block device.
        RefusalCase{"NodeOfTheRootDisk", "", DeviceTrees::roots("guarded").FDeviceNodes + "/sda", "running system"},
        RefusalCase{"NodeOfAFreeDisk", "", DeviceTrees::roots("guarded").FDeviceNodes + "/sdi", ""}),
    [](const auto& info) { return std::string(info.param.FName); });

TEST(OverwriteRefusal, MountPointsOnADeviceComeLastMountedFirst)
{
    KX_REQUIRE_DEVICE_TREES();
    Devices::Linux::DeviceManagerImpl manager(DeviceTrees::roots("guarded"));
    EXPECT_EQ(manager.mountPointsOn(disk('i'), ""),
              (std::vector<std::string>{"/media/user/TWO/again", "/media/user/TWO", "/media/user/ONE"}));
    EXPECT_EQ(manager.mountPointsOn("LD:/devices/platform/host8/block/sdi/sdi1", ""),
              (std::vector<std::string>{"/media/user/ONE"}));
    EXPECT_EQ(manager.mountPointsOn(disk('h'), ""), (std::vector<std::string>{"/home"}));
    EXPECT_TRUE(manager.mountPointsOn("", "/tmp/card.img").empty());
}

TEST(OverwriteRefusal, SwapsTextIsUnescaped)
{
    EXPECT_EQ(Platform::parseSwaps("Filename Type Size Used Priority\n"
                                   "/dev/sda2\tpartition\t1\t0\t-2\n"
                                   "/a\\040b\\134c file 1 0 -3\n"
                                   "\n"),
              (std::vector<std::string>{"/dev/sda2", "/a b\\c"}));
    EXPECT_TRUE(Platform::parseSwaps("Filename Type Size Used Priority\n").empty());
}

// On this machine: the disk that holds "/" is refused, whatever else it holds.
TEST(OverwriteRefusal, TheDiskOfThisMachinesRootIsRefused)
{
    Devices::Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    bool found = false;
    for (uint32_t i = 0; i < manager.physicalDeviceCount(); ++i) {
        Devices::PhysicalDevice* device = manager.physicalDevice(i);
        if (!device->containsPath("/"))
            continue;
        found = true;
        EXPECT_NE(manager.findOverwriteRefusal(device->getIdentifier(), device->getUniquePath(), {}), "")
            << device->getIdentifier();
    }
    if (!found)
        GTEST_SKIP() << "no listed disk holds / here";
}

}  // namespace
