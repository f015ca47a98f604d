// The device manager over the fixture trees of fixtures/make-device-trees.py: exact lists,
// links, types, bus types, sizes and mount points for a machine with one device of each kind.

#include "linux/DeviceManagerImpl.h"
#include "FixtureDevicePaths.h"

#include "DeviceTrees.h"

#include "Devices/DeviceFilter.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Utils/BlockReader.h"
#include "Utils/BlockWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Devices;

namespace
{

using namespace FixtureDevicePaths;

// Identifiers in index order, deliberately not sorted, so that comparing the result also checks
// the order in which the manager lists its disks. The loop stays below the count because an index
// equal to it yields a null pointer.
std::vector<std::string> physicalIds(const DeviceManager& manager)
{
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < manager.physicalDeviceCount(); ++i)
        ids.push_back(manager.physicalDevice(i)->getIdentifier());
    return ids;
}

std::vector<std::string> logicalIds(const DeviceManager& manager)
{
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < manager.logicalDeviceCount(); ++i)
        ids.push_back(manager.logicalDevice(i)->getIdentifier());
    return ids;
}

// Identifiers of the volumes linked to a disk, in the disk's own order. The count bounds the loop:
// past the end getLogicalDeviceId() gives null, from which no std::string may be built.
std::vector<std::string> volumesOf(const PhysicalDevice& disk)
{
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < disk.getLogicalDeviceCount(); ++i)
        ids.push_back(disk.getLogicalDeviceId(i));
    return ids;
}

std::vector<std::string> disksOf(const LogicalDevice& volume)
{
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < volume.getPhysicalDeviceCount(); ++i)
        ids.push_back(volume.getPhysicalDeviceId(i));
    return ids;
}

// Mount points in the order the volume reports them, so a test on a volume mounted twice also
// checks their order.
std::vector<std::string> mountsOf(const LogicalDevice& volume)
{
    std::vector<std::string> mounts;
    for (uint32_t i = 0; i < volume.getMountCount(); ++i)
        mounts.push_back(volume.getMountPoint(i));
    return mounts;
}

// Gives each test a manager of its own that has already scanned the "machine" tree. Options or
// filters set by one test therefore cannot reach the next, and a test that changes them has to
// rescan by itself.
class DeviceManagerTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KX_REQUIRE_DEVICE_TREES();
        FManager = std::make_unique<Linux::DeviceManagerImpl>(DeviceTrees::roots("machine"));
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
        // completed scan.
        ASSERT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
    }

    // Path of a device node inside the fixture tree, not under the real /dev. The same path is
    // expected from getUniquePath().
    std::string node(const std::string& name) const
    {
        return (DeviceTrees::folder() / "machine/dev" / name).string();
    }

    std::unique_ptr<Linux::DeviceManagerImpl> FManager;
};

// The order follows the identifiers and not the kernel names, which is why sdd stands before sda.
// The comparison covers the full list, so a device that should be left out fails it as surely as a
// missing one.
TEST_F(DeviceManagerTree, DisksComeInIdentifierOrder)
{
    // Left out: loop1 (no backing file), ram0, zram0, dm-0, mmcblk0boot0, and fd0 while
    // floppies are not included.
    EXPECT_EQ(physicalIds(*FManager),
              (std::vector<std::string>{"PD:" + kSdd, "PD:" + kSdc, "PD:" + kSdb, "PD:" + kSda,
                                        "PD:" + kSr0, "PD:" + kNvme, "PD:" + kMmc, "PD:" + kLoop}));
}

// A partition's identifier is its disk's path plus the partition name. A medium without
// partitions, as in sr0 and the SD card, has a volume with the same path as the disk, told apart
// only by the prefix LD: instead of PD:.
TEST_F(DeviceManagerTree, VolumesComeInIdentifierOrderWithoutTheExtendedPartition)
{
    EXPECT_EQ(logicalIds(*FManager),
              (std::vector<std::string>{"LD:" + kSdd + "/sdd1", "LD:" + kSdc + "/sdc1",
                                        "LD:" + kSda + "/sda1", "LD:" + kSda + "/sda5",
                                        "LD:" + kSr0, "LD:" + kNvme + "/nvme0n1p1",
                                        "LD:" + kNvme + "/nvme0n1p2", "LD:" + kMmc}));
}

// Checks every disk of the tree against a table with one row per device. The path in a row has no
// prefix; the loop adds PD: for the look-up, and the trace names the row that failed.
TEST_F(DeviceManagerTree, DiskProperties)
{
    struct Case
    {
        std::string path;
        EBusType bus;
        EPhysicalDeviceType type;
        uint32_t blockSize;
        // Counted in blocks of blockSize, not in fixed 512-byte sectors: sdd's 976754646 blocks of
        // 4096 bytes are 7814037168 sectors of 512, and sr0's 358400 blocks of 2048 bytes make 700
        // MiB.
        uint64_t blockCount;
        // Three independent answers. The empty reader sdb can be read but is not ready, while sda
        // is ready although its node cannot be opened.
        bool ready, readOnly, readAccess;
        std::string node, vendor, model, serial, revision;
        uint16_t vid, pid;
        // Stays 0, like the vendor and product numbers, for the disks that are not on USB.
        uint32_t port;
        std::vector<std::string> volumes;
        // The default lets a row leave this out; only the SD card sets it, and the other rows
        // thereby expect an empty string.
        std::string mediaSerial = {};
    };
    // Strings are compared exactly, including trailing blanks: "ATA" is padded to 8 characters and
    // "Cruzer Blade" to 16. Trimming them in the manager would break these rows.
    const Case cases[] = {
        {kSdd, btSCSI, pdtFixedDisk, 4096, 976754646, true, false, false, "sdd", "SEAGATE",
         "ST4000NM0025", "ZC1ABCDE", "E002", 0, 0, 0, {"LD:" + kSdd + "/sdd1"}},
        {kSdc, btUSB, pdtRemovableDisk, 512, 15633408, true, false, false, "sdc", "SanDisk",
         "Cruzer Blade    ", "4C530001230516112223", "1.00", 0x0781, 0x5567, 2,
         {"LD:" + kSdc + "/sdc1"}},
        // The card reader without a card: listed, not ready, read-only, no sizes.
        {kSdb, btUSB, pdtRemovableDisk, 0, 0, false, true, true, "sdb", "Generic-",
         "SD/MMC          ", "000000000001", "1.00", 0x0bda, 0x0158, 4, {}},
        {kSda, btSATA, pdtFixedDisk, 512, 976773168, true, false, false, "sda", "ATA     ",
         "Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456X", "RVT04B6Q", 0, 0, 0,
         {"LD:" + kSda + "/sda1", "LD:" + kSda + "/sda5"}},
        {kSr0, btATAPI, pdtCDDVD, 2048, 358400, true, true, false, "sr0", "HL-DT-ST",
         "HL-DT-ST_DVDRAM_GH24NSD1", "K1234567890", "LG00", 0, 0, 0, {"LD:" + kSr0}},
        {kNvme, btNVME, pdtFixedDisk, 512, 1000215216, true, false, false, "nvme0n1", "",
         "WDC WDS500G2B0C-00PXH0", "2034AB123456", "211070WD", 0, 0, 0,
         {"LD:" + kNvme + "/nvme0n1p1", "LD:" + kNvme + "/nvme0n1p2"}},
        // SD card on the MMC bus: removable, hardware strings and media serial from the card's
        // own attributes.
        {kMmc, btOther, pdtRemovableDisk, 512, 32768, true, false, true, "mmcblk0", "", "SC64G",
         "0x1a2b3c4d", "0x0", 0, 0, 0, {"LD:" + kMmc}, "1a2b3c4d"},
        {kLoop, btLoopback, pdtFixedDisk, 512, 2048, true, false, true, "loop0", "", "", "", "",
         0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PhysicalDevice* disk = FManager->findPhysicalDevice(("PD:" + c.path).c_str());
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->getDeviceClass(), dcPhysical);
        EXPECT_EQ(disk->getBusType(), c.bus);
        EXPECT_EQ(disk->getDeviceType(), c.type);
        EXPECT_EQ(disk->getBlockSize(), c.blockSize);
        EXPECT_EQ(disk->getBlockCount(), c.blockCount);
        EXPECT_EQ(disk->isReady(), c.ready);
        // Medium and device are separate questions: for the empty reader the medium is absent
        // while the device is still present.
        EXPECT_EQ(disk->isMediaPresent(), c.ready);
        EXPECT_TRUE(disk->isDevicePresent());
        // Being read-only says nothing about access. The rows expect sdb to be read-only and yet
        // to have write access, and sr0 to be read-only without any access.
        EXPECT_EQ(disk->isReadOnly(), c.readOnly);
        EXPECT_EQ(disk->hasReadAccess(), c.readAccess);
        EXPECT_EQ(disk->hasWriteAccess(), c.readAccess);  // root may write whatever it reads
        EXPECT_STREQ(disk->getUniquePath(), node(c.node).c_str());
        EXPECT_STREQ(disk->getPropertyIdentifier(), "");
        EXPECT_STREQ(disk->getHardwareVendor(), c.vendor.c_str());
        EXPECT_STREQ(disk->getHardwareModel(), c.model.c_str());
        EXPECT_STREQ(disk->getHardwareSerial(), c.serial.c_str());
        EXPECT_STREQ(disk->getHardwareRevision(), c.revision.c_str());
        EXPECT_STREQ(disk->getMediaSerial(), c.mediaSerial.c_str());
        EXPECT_EQ(disk->getUSBVID(), c.vid);
        EXPECT_EQ(disk->getUSBPID(), c.pid);
        EXPECT_EQ(disk->getPortNumber(), c.port);
        EXPECT_EQ(disk->getOptimalBlockCount(), 0u);
        EXPECT_TRUE(disk->isSystemDevice());
        EXPECT_EQ(volumesOf(*disk), c.volumes);
        // The count used as an index is the first one out of range and must give null, also for a
        // disk without volumes, where that index is 0.
        EXPECT_EQ(disk->getLogicalDeviceId(disk->getLogicalDeviceCount()), nullptr);
        EXPECT_EQ(disk->getManager(), FManager.get());
    }
}

// Checks every volume of the tree, with the same table scheme as the disks. The disk column names
// the one physical device that the volume must be linked to.
TEST_F(DeviceManagerTree, VolumeProperties)
{
    struct Case
    {
        std::string path, disk;
        ELogicalDeviceType type;
        uint32_t blockSize;
        // In blocks of the volume's own block size: sda1 has 1048576 blocks of 512 bytes, which is
        // 512 MiB, while sdd1 counts blocks of 4096 bytes like its disk.
        uint64_t blockCount;
        // A volume may count as formatted without a label or serial, as sda1 and nvme0n1p2 do, so
        // neither may be used to decide it.
        bool readOnly, formatted;
        std::string label, serial;
        // Mount points are expected with a closing slash, and the root stays a single "/". An
        // empty list means that the volume is not mounted.
        std::vector<std::string> mounts;
    };
    const Case cases[] = {
        {kSdd + "/sdd1", kSdd, ldtFixedDisk, 4096, 976754176, false, true, "Archive", "5E6F:7A8B", {}},
        {kSdc + "/sdc1", kSdc, ldtRemovableDisk, 512, 15631360, false, true, "PHOTOS", "1234:ABCD",
         {"/media/user/PHOTOS/"}},
        {kSda + "/sda1", kSda, ldtFixedDisk, 512, 1048576, false, true, "", "", {"/"}},
        // Mounted twice: both mount points, in text order.
        {kSda + "/sda5", kSda, ldtFixedDisk, 512, 975720496, false, true, "DATA", "4A3B:1C2D",
         {"/home/user/data/", "/mnt/My Data/"}},
        {kSr0, kSr0, ldtCDDVD, 2048, 358400, true, true, "HOLIDAY_2019", "",
         {"/media/user/HOLIDAY_2019/"}},
        {kNvme + "/nvme0n1p1", kNvme, ldtFixedDisk, 512, 1048576, false, true, "", "ABCD:0001",
         {"/boot/efi/"}},
        {kNvme + "/nvme0n1p2", kNvme, ldtFixedDisk, 512, 999164592, false, true, "", "", {}},
        // The whole-disk FAT of the SD card, found by probing its node.
        {kMmc, kMmc, ldtRemovableDisk, 512, 32768, false, true, "CAMERA", "0A1B:2C3D", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const LogicalDevice* volume = FManager->findLogicalDevice(("LD:" + c.path).c_str());
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->getDeviceClass(), dcLogical);
        EXPECT_EQ(volume->getDeviceType(), c.type);
        EXPECT_EQ(volume->getBlockSize(), c.blockSize);
        EXPECT_EQ(volume->getBlockCount(), c.blockCount);
        EXPECT_TRUE(volume->isReady());
        EXPECT_EQ(volume->isReadOnly(), c.readOnly);
        EXPECT_EQ(volume->isFormatted(), c.formatted);
        EXPECT_STREQ(volume->getVolumeLabel(), c.label.c_str());
        EXPECT_STREQ(volume->getVolumeSerial(), c.serial.c_str());
        EXPECT_EQ(mountsOf(*volume), c.mounts);
        // Compares the whole list: exactly one link, to the disk that holds the volume.
        EXPECT_EQ(disksOf(*volume), std::vector<std::string>{"PD:" + c.disk});
        // All three lists of a volume end the same way: the index equal to the count gives null.
        EXPECT_EQ(volume->getMountPoint(volume->getMountCount()), nullptr);
        EXPECT_EQ(volume->getPhysicalDeviceId(volume->getPhysicalDeviceCount()), nullptr);
        EXPECT_EQ(volume->getAlias(volume->getAliasCount()), nullptr);
        EXPECT_TRUE(volume->isSystemDevice());
    }
}

// The device number comes first, as major:minor, then the links in text order, by-label before
// by-uuid. The link has 4A3B-1C2D with a hyphen, whereas the volume serial of the same partition
// is written 4A3B:1C2D.
TEST_F(DeviceManagerTree, AliasesAreTheDeviceNumberAndUdevLinks)
{
    const LogicalDevice* volume = FManager->findLogicalDevice(("LD:" + kSda + "/sda5").c_str());
    ASSERT_NE(volume, nullptr);
    std::vector<std::string> aliases;
    for (uint32_t i = 0; i < volume->getAliasCount(); ++i)
        aliases.push_back(volume->getAlias(i));
    EXPECT_EQ(aliases, (std::vector<std::string>{"8:5", "/dev/disk/by-label/DATA",
                                                 "/dev/disk/by-uuid/4A3B-1C2D"}));
}

TEST_F(DeviceManagerTree, MountPointMapKeepsVisibleBlockDeviceRoots)
{
    // A multimap, because one device number can have several mount points, as 8:5 has here.
    std::multimap<std::string, std::string> map;
    FManager->buildMountPointMap(map);
    // Keys sort as text, so 259:1 comes before 8:1. Multimaps compare element by element and keep
    // equal keys in insertion order, so this also requires that /home/user/data/ is inserted
    // before /mnt/My Data/.
    const std::multimap<std::string, std::string> expected = {
        {"11:0", "/media/user/HOLIDAY_2019/"}, {"259:1", "/boot/efi/"},
        {"8:1", "/"},                          {"8:33", "/media/user/PHOTOS/"},
        {"8:5", "/home/user/data/"},           {"8:5", "/mnt/My Data/"},
    };
    EXPECT_EQ(map, expected);

    // The old entry shows that getMountPoints() replaces the contents of the vector instead of
    // appending to them.
    std::vector<std::string> mounts{"stale"};
    FManager->getMountPoints("8:5", mounts);
    EXPECT_EQ(mounts, (std::vector<std::string>{"/home/user/data/", "/mnt/My Data/"}));
    // 8:50 begins with 8:5 but is another device: the number must match as a whole, and an unknown
    // one leaves the list empty.
    FManager->getMountPoints("8:50", mounts);
    EXPECT_TRUE(mounts.empty());
}

// Each change of an option is followed by a rescan before the lists are checked. Look-ups are
// repeated after the second rescan instead of keeping the device pointers from the first.
TEST_F(DeviceManagerTree, FloppiesOnRequestAndOpticalDrivesOnByDefault)
{
    FManager->setIncludeFloppies(true);
    ASSERT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
    const PhysicalDevice* floppy = FManager->findPhysicalDevice(("PD:" + kFloppy).c_str());
    ASSERT_NE(floppy, nullptr);
    EXPECT_EQ(floppy->getDeviceType(), pdtFloppy);
    EXPECT_EQ(floppy->getBusType(), btFloppy);
    // A floppy has no partitions, so its only volume carries the path of the drive itself.
    EXPECT_EQ(volumesOf(*floppy), std::vector<std::string>{"LD:" + kFloppy});
    const LogicalDevice* medium = FManager->findLogicalDevice(("LD:" + kFloppy).c_str());
    ASSERT_NE(medium, nullptr);
    EXPECT_EQ(medium->getDeviceType(), ldtFloppy);

    FManager->setIncludeFloppies(false);
    // SetUp() scanned without touching this option and sr0 was listed in that state, so only
    // switching it off needs a test here.
    FManager->setIncludeCDDVD(false);
    ASSERT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(FManager->findPhysicalDevice(("PD:" + kFloppy).c_str()), nullptr);
    EXPECT_EQ(FManager->findLogicalDevice(("LD:" + kFloppy).c_str()), nullptr);
    EXPECT_EQ(FManager->findPhysicalDevice(("PD:" + kSr0).c_str()), nullptr);
    // The disc's volume is listed without its drive, as the volume class is walked anyway.
    const LogicalDevice* disc = FManager->findLogicalDevice(("LD:" + kSr0).c_str());
    ASSERT_NE(disc, nullptr);
    // The link to a disk needs the disk in the list; with the drive left out the volume has none.
    EXPECT_EQ(disc->getPhysicalDeviceCount(), 0u);
}

// Writes down each identifier it is asked about before it answers, so a test can tell a rejected
// device from one that was never offered. It rejects one disk, one volume and the whole optical
// class, and accepts the floppy class.
class RecordingFilter : public DeviceFilter
{
public:
    bool acceptPhysicalDevice(const std::string& id) override
    {
        FPhysical.push_back(id);
        // Compared without a PD: prefix; with one, the comparison would never match and the disk
        // would stay in the list.
        return id != kSda;
    }
    bool acceptLogicalDevice(const std::string& id) override
    {
        FLogical.push_back(id);
        return id != "LD:" + kSdc + "/sdc1";
    }
    bool acceptFloppyClass() override { return true; }
    bool acceptCDDVDClass() override { return false; }

    std::vector<std::string> FPhysical;
    std::vector<std::string> FLogical;
};

// Each rejected item is checked twice: it was offered to the filter, and it is missing from the
// manager afterwards. The classes are checked by their result only.
TEST_F(DeviceManagerTree, FilterDropsDevicesAndClasses)
{
    RecordingFilter filter;
    FManager->setFilter(&filter);
    ASSERT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
    // Disks are offered without a prefix, volumes with theirs.
    EXPECT_NE(std::find(filter.FPhysical.begin(), filter.FPhysical.end(), kSda), filter.FPhysical.end());
    EXPECT_NE(std::find(filter.FLogical.begin(), filter.FLogical.end(), "LD:" + kSdc + "/sdc1"),
              filter.FLogical.end());
    EXPECT_EQ(FManager->findPhysicalDevice(("PD:" + kSda).c_str()), nullptr);
    // The manager includes optical drives by default, so it is the filter's answer for the class
    // that removes sr0. Both have to agree before a class is listed.
    EXPECT_EQ(FManager->findPhysicalDevice(("PD:" + kSr0).c_str()), nullptr);
    // The floppy class is accepted by the filter but not included by the manager.
    EXPECT_EQ(FManager->findPhysicalDevice(("PD:" + kFloppy).c_str()), nullptr);
    EXPECT_EQ(FManager->findLogicalDevice(("LD:" + kSdc + "/sdc1").c_str()), nullptr);
    // The volumes of a dropped disk stay, without a disk.
    const LogicalDevice* orphan = FManager->findLogicalDevice(("LD:" + kSda + "/sda1").c_str());
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->getPhysicalDeviceCount(), 0u);
    const PhysicalDevice* stick = FManager->findPhysicalDevice(("PD:" + kSdc).c_str());
    ASSERT_NE(stick, nullptr);
    // Rejecting a volume does not remove its disk: the stick stays, with an empty volume list.
    EXPECT_EQ(stick->getLogicalDeviceCount(), 0u);
    // The manager holds a plain pointer to the filter, which is a local of this test, while the
    // manager lives on in the fixture. It has to let go of the filter before that goes out of
    // scope.
    FManager->setFilter(nullptr);
}

// Identifiers match character for character: a prefix in lower case or an added slash finds
// nothing, and null is answered with null.
TEST_F(DeviceManagerTree, LookupsAreExactAndIndexesBounded)
{
    EXPECT_EQ(FManager->physicalDevice(FManager->physicalDeviceCount()), nullptr);
    EXPECT_EQ(FManager->logicalDevice(FManager->logicalDeviceCount()), nullptr);
    EXPECT_EQ(FManager->virtualDevice(0), nullptr);
    EXPECT_EQ(FManager->findPhysicalDevice(nullptr), nullptr);
    EXPECT_EQ(FManager->findPhysicalDevice(("pd:" + kSda).c_str()), nullptr);
    EXPECT_EQ(FManager->findPhysicalDevice(("PD:" + kSda + "/").c_str()), nullptr);
    // The SD card's path exists with both prefixes, as the next line confirms for LD:, so this
    // fails only because the physical look-up does not search the volumes.
    EXPECT_EQ(FManager->findPhysicalDevice(("LD:" + kMmc).c_str()), nullptr);
    EXPECT_NE(FManager->findLogicalDevice(("LD:" + kMmc).c_str()), nullptr);
}

TEST_F(DeviceManagerTree, RescanRebuildsWithTheSameIdentifiers)
{
    // Copies of the strings and not device pointers, so they can still be compared after the
    // rescan has rebuilt the lists.
    const std::vector<std::string> disks = physicalIds(*FManager);
    const std::vector<std::string> volumes = logicalIds(*FManager);
    ASSERT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(physicalIds(*FManager), disks);
    EXPECT_EQ(logicalIds(*FManager), volumes);
}

// Covers the three outcomes: a readable device gives a reader, a read-only one refuses a writer,
// and one without a usable node gives no reader.
TEST_F(DeviceManagerTree, ReadersAndWritersFollowAccessAndReadiness)
{
    // The SD card's node is a real FAT image: block 0 is its boot sector.
    PhysicalDevice* card = FManager->findPhysicalDevice(("PD:" + kMmc).c_str());
    ASSERT_NE(card, nullptr);
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(card->createBlockReader(reader), ErrorCodes::resOK);
    ASSERT_NE(reader, nullptr);
    // The reader must have the geometry listed for the disk, 32768 blocks of 512 bytes, which is
    // 16 MiB.
    EXPECT_EQ(reader->getBlockSize(), 512u);
    EXPECT_EQ(reader->getBlockCount(), 32768u);
    std::vector<char> block(512);
    ASSERT_EQ(reader->readBlocks(0, 1, block.data()), ErrorCodes::resOK);
    std::ifstream image(node("mmcblk0"), std::ios::binary);
    // The same 512 bytes read straight from the node file, bypassing the manager, serve as the
    // reference.
    std::vector<char> expected(512);
    image.read(expected.data(), 512);
    EXPECT_EQ(block, expected);

    // Read-only devices refuse a writer without touching the argument.
    std::unique_ptr<Utils::BlockWriter> writer;
    // The two disks differ in access: sdb can be read, sr0 cannot. Both must answer resReadOnly,
    // so for sr0 the read-only state takes precedence over the node that is not accessible.
    for (const std::string& id : {"PD:" + kSr0, "PD:" + kSdb}) {
        PhysicalDevice* disk = FManager->findPhysicalDevice(id.c_str());
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->createBlockWriter(writer), ErrorCodes::resReadOnly) << id;
        EXPECT_EQ(writer, nullptr);
    }
    LogicalDevice* disc = FManager->findLogicalDevice(("LD:" + kSr0).c_str());
    EXPECT_EQ(disc->createBlockWriter(writer), ErrorCodes::resReadOnly);

    // A disk whose node cannot be opened is listed but gives no reader.
    PhysicalDevice* ssd = FManager->findPhysicalDevice(("PD:" + kSda).c_str());
    std::unique_ptr<Utils::BlockReader> none;
    // The log test shows the same node failing with "No such file or directory"; here that reason
    // has to reach the caller as resNotFound and not as a general error.
    EXPECT_EQ(ssd->createBlockReader(none), ErrorCodes::resNotFound);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DeviceManagerTree, PathsOfOtherDevicesAreNotContained)
{
    // Nothing of the fixture is mounted on this machine: no real file lies on its volumes.
    const std::string here = DeviceTrees::folder().string();
    // The fixture gives sda1 the mount point "/", which begins every absolute path. Comparing
    // mount points as text would therefore claim this folder for sda1, and the answer must still
    // be false.
    for (uint32_t i = 0; i < FManager->logicalDeviceCount(); ++i) {
        EXPECT_FALSE(FManager->logicalDevice(i)->containsPath(here.c_str()));
        // Null and the empty string are valid questions, with the answer false.
        EXPECT_FALSE(FManager->logicalDevice(i)->containsPath(nullptr));
        EXPECT_FALSE(FManager->logicalDevice(i)->containsPath(""));
    }
    for (uint32_t i = 0; i < FManager->physicalDeviceCount(); ++i)
        EXPECT_FALSE(FManager->physicalDevice(i)->containsPath(here.c_str()));
}

TEST_F(DeviceManagerTree, UsedSpaceNeverGoesBelowZero)
{
    // sda1 claims to be mounted at "/": the free space of this machine's root file system
    // is measured against a 512 MiB partition.
    const LogicalDevice* root = FManager->findLogicalDevice(("LD:" + kSda + "/sda1").c_str());
    ASSERT_NE(root, nullptr);
    const uint64_t blocks = root->getBlockCount();
    const uint64_t free = root->getFreeBlockCount();
    // With 1048576 blocks in the partition, 524288 free blocks leave 524288 used, but 2000000 free
    // blocks must give 0. The plain unsigned subtraction would wrap round to a huge number there.
    EXPECT_EQ(root->getUsedBlockCount(), free >= blocks ? 0 : blocks - free);
    EXPECT_LE(root->getUsedBlockCount(), blocks);
    EXPECT_LE(root->getFreeReservedBlockCount(), free);
}

TEST(DeviceManagerNestedTree, APartitionInsideAnotherIsLinkedOnce)
{
    KX_REQUIRE_DEVICE_TREES();
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("nested"));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // sda10 lies in its own range and in sda2's, which is listed after it: two matching
    // ranges, one link.
    const PhysicalDevice* disk = manager.findPhysicalDevice(("PD:" + kSda).c_str());
    ASSERT_NE(disk, nullptr);
    // Text order again: sda10 comes before sda2 because "1" sorts before "2".
    EXPECT_EQ(volumesOf(*disk),
              (std::vector<std::string>{"LD:" + kSda + "/sda10", "LD:" + kSda + "/sda2"}));
    const LogicalDevice* inner = manager.findLogicalDevice(("LD:" + kSda + "/sda10").c_str());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(disksOf(*inner), std::vector<std::string>{"PD:" + kSda});
}

TEST(DeviceManagerEmptyTree, NoDevicesGiveEmptyLists)
{
    KX_REQUIRE_DEVICE_TREES();
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("empty"));
    // Constructing the manager scans nothing; the lists are empty until the first rescan.
    EXPECT_EQ(manager.physicalDeviceCount(), 0u);
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(manager.physicalDeviceCount(), 0u);
    EXPECT_EQ(manager.logicalDeviceCount(), 0u);
    // With no devices, index 0 is already past the end.
    EXPECT_EQ(manager.physicalDevice(0), nullptr);
}

// A system without any of these paths counts as one without devices: the rescan still returns
// resOK. The paths are made up, so this test does not need the fixture trees.
TEST(DeviceManagerEmptyTree, MissingRootsGiveEmptyListsToo)
{
    Linux::SystemRoots roots;
    roots.FSysfs = "/nonexistent/sys";
    roots.FUdevData = "/nonexistent/udev";
    roots.FMountInfo = "/nonexistent/mountinfo";
    roots.FDeviceNodes = "/nonexistent/dev";
    Linux::DeviceManagerImpl manager(roots);
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(manager.physicalDeviceCount(), 0u);
    EXPECT_EQ(manager.logicalDeviceCount(), 0u);
}

}  // namespace
