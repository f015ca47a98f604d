// The device manager on this machine, with a loop device of our own: an image holding an MBR
// and two FAT partitions. Needs root (loop devices); skipped elsewhere.

#include "Devices/DeviceManager.h"
#include "Devices/LogicalDevice.h"
#include "Devices/PhysicalDevice.h"
#include "Utils/BlockReader.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Devices;
namespace fs = std::filesystem;

namespace
{

// Keeps only the last path component, so /dev/loop0 gives loop0, the name under which sysfs lists
// the device.
std::string kernelName(const std::string& node)
{
    return fs::path(node).filename().string();
}

// Needs both partitions, as they can appear one after the other. The kernel puts a p before the
// partition number when the disk name ends in a digit, hence loop0p1.
bool partitionsVisible(const std::string& name)
{
    return fs::exists("/sys/class/block/" + name + "p1") && fs::exists("/sys/class/block/" + name + "p2");
}

// Reads the expected bytes straight from the image file, without the device manager. The vector
// has its full size from the start and is zero-filled, so bytes that cannot be read come back as
// zeros and the result is never shorter than count.
std::vector<char> imageBytes(const fs::path& image, uint64_t offset, size_t count)
{
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes(count);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

}  // namespace

// Builds the image with the fixture script, attaches it, and compares what the manager reports
// with the layout and the raw bytes of that image.
TEST(LiveLoopDevice, MbrWithTwoFatPartitionsAppearsAsOneDiskAndTwoVolumes)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    KX_REQUIRE_TOOL("sfdisk");
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("mcopy");
    const fs::path image = KxTest::workDir() / "two-fat.img";
    const std::string script = (KxTest::testSourceDir() / "fixtures/make-two-fat-image.sh").string();
    const KxTest::CommandResult made =
        KxTest::runCommand("bash " + KxTest::shellQuote(script) + " " + KxTest::shellQuote(image.string()));
    ASSERT_EQ(made.FExitCode, 0) << made.FOutput;

    KxTest::LoopDevice loop(image, true);
    ASSERT_TRUE(loop.valid());
    const std::string name = kernelName(loop.device());
    // Some kernels leave the partition scan to user space.
    for (int attempt = 0; attempt < 50 && !partitionsVisible(name); ++attempt) {
        // Asked for once, on the first pass; the later passes only wait, 50 times 100 ms or about
        // five seconds in all. The exit code is ignored because the check after the loop decides.
        if (attempt == 0)
            KxTest::runCommand("partx -a " + KxTest::shellQuote(loop.device()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(partitionsVisible(name)) << "no partitions for " << loop.device();

    std::unique_ptr<DeviceManager> manager = DeviceManager::create();
    ASSERT_EQ(manager->rescanDevices(), ErrorCodes::resOK);
    // An id is PD: or LD: followed by the sysfs path without /sys. A partition's directory lies
    // inside that of its disk, so the disk name occurs twice in a volume id.
    const std::string diskId = "PD:/devices/virtual/block/" + name;
    const std::string volumeIds[2] = {"LD:/devices/virtual/block/" + name + "/" + name + "p1",
                                      "LD:/devices/virtual/block/" + name + "/" + name + "p2"};
    PhysicalDevice* disk = manager->findPhysicalDevice(diskId.c_str());
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getBusType(), btLoopback);
    EXPECT_EQ(disk->getDeviceType(), pdtFixedDisk);
    EXPECT_TRUE(disk->isReady());
    EXPECT_TRUE(disk->hasReadAccess());
    EXPECT_EQ(disk->getBlockSize(), 512u);
    EXPECT_EQ(disk->getBlockCount(), 65536u);
    EXPECT_STREQ(disk->getUniquePath(), loop.device().c_str());
    ASSERT_EQ(disk->getLogicalDeviceCount(), 2u);
    EXPECT_EQ(disk->getLogicalDeviceId(0), volumeIds[0]);
    EXPECT_EQ(disk->getLogicalDeviceId(1), volumeIds[1]);

    // The layout leaves no gap: LEFT starts at sector 2048 and has 24576 sectors, so RIGHT starts
    // at 26624, and its 38912 sectors end at 65536, the block count of the disk. A change to the
    // image script has to be matched here.
    const struct
    {
        const char* label;
        const char* serial;
        uint64_t offset;
        uint64_t blocks;
    } expected[2] = {{"LEFT", "1111:2222", 2048 * 512ull, 24576}, {"RIGHT", "AAAA:BBBB", 26624 * 512ull, 38912}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(volumeIds[i]);
        LogicalDevice* volume = manager->findLogicalDevice(volumeIds[i].c_str());
        ASSERT_NE(volume, nullptr);
        EXPECT_STREQ(volume->getVolumeLabel(), expected[i].label);
        EXPECT_STREQ(volume->getVolumeSerial(), expected[i].serial);
        EXPECT_TRUE(volume->isFormatted());
        EXPECT_TRUE(volume->isReady());
        EXPECT_EQ(volume->getDeviceType(), ldtFixedDisk);
        EXPECT_EQ(volume->getBlockSize(), 512u);
        EXPECT_EQ(volume->getBlockCount(), expected[i].blocks);
        ASSERT_EQ(volume->getPhysicalDeviceCount(), 1u);
        EXPECT_EQ(volume->getPhysicalDeviceId(0), diskId);
        EXPECT_EQ(volume->getMountCount(), 0u);

        // Reads through the volume are the image's bytes at the partition's offset.
        std::unique_ptr<Utils::BlockReader> reader;
        ASSERT_EQ(volume->createBlockReader(reader), ErrorCodes::resOK);
        std::vector<char> blocks(8 * 512);
        ASSERT_EQ(reader->readBlocks(0, 8, blocks.data()), ErrorCodes::resOK);
        EXPECT_EQ(blocks, imageBytes(image, expected[i].offset, blocks.size()));
        // For LEFT this is block 24575, sector 26623 of the image, directly before the first
        // sector of RIGHT.
        const uint64_t last = volume->getBlockCount() - 1;
        std::vector<char> tail(512);
        ASSERT_EQ(reader->readBlocks(last, 1, tail.data()), ErrorCodes::resOK);
        EXPECT_EQ(tail, imageBytes(image, expected[i].offset + last * 512, 512));
        // The limit must be the volume's own end and not the disk's: on LEFT, block 24576 exists
        // on the disk but belongs to RIGHT.
        EXPECT_EQ(reader->readBlocks(last + 1, 1, tail.data()), ErrorCodes::resOutOfBounds);
    }

    // The whole disk reads the image from its start.
    std::unique_ptr<Utils::BlockReader> whole;
    ASSERT_EQ(disk->createBlockReader(whole), ErrorCodes::resOK);
    std::vector<char> mbr(512);
    ASSERT_EQ(whole->readBlocks(0, 1, mbr.data()), ErrorCodes::resOK);
    EXPECT_EQ(mbr, imageBytes(image, 0, 512));

    // Files on this machine do not lie on the loop device's volumes.
    EXPECT_FALSE(disk->containsPath(image.string().c_str()));

    // A second scan must give the same ids. The devices are looked up again by id, and the
    // pointers from the first scan are not used after this point.
    ASSERT_EQ(manager->rescanDevices(), ErrorCodes::resOK);
    ASSERT_NE(manager->findPhysicalDevice(diskId.c_str()), nullptr);
    EXPECT_NE(manager->findLogicalDevice(volumeIds[0].c_str()), nullptr);
    EXPECT_NE(manager->findLogicalDevice(volumeIds[1].c_str()), nullptr);
}

TEST(LiveLoopDevice, MountedVolumeContainsItsFilesAndReportsFreeSpace)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    KX_REQUIRE_TOOL("mkfs.ext2");
    // ext2 rather than FAT: kernels without the vfat module still mount it.
    const fs::path image = KxTest::workDir() / "mounted.img";
    // With a size given, mkfs.ext2 creates the image file itself, so one left by an earlier run is
    // removed to start from nothing.
    fs::remove(image);
    ASSERT_EQ(KxTest::runCommand("mkfs.ext2 -q -F -L MOUNTED " + KxTest::shellQuote(image.string()) +
                                 " 8M")
                  .FExitCode,
              0);
    KxTest::LoopDevice loop(image);
    ASSERT_TRUE(loop.valid());
    const fs::path mountPoint = KxTest::workDir() / "mounted";
    fs::create_directories(mountPoint);
    const KxTest::CommandResult mounted = KxTest::runCommand(
        "mount -t ext2 " + KxTest::shellQuote(loop.device()) + " " + KxTest::shellQuote(mountPoint.string()));
    if (mounted.FExitCode != 0)
        GTEST_SKIP() << "cannot mount here: " << mounted.FOutput;
    // Declared after the loop device and so destroyed before it: the file system is unmounted
    // while its device is still attached, also when an ASSERT leaves the test early.
    struct Unmount
    {
        fs::path FPath;
        ~Unmount() { KxTest::runCommand("umount " + KxTest::shellQuote(FPath.string())); }
    } unmount{mountPoint};

    // The scan has to come after the mount, since the mount point and the free space are checked
    // from its result.
    std::unique_ptr<DeviceManager> manager = DeviceManager::create();
    ASSERT_EQ(manager->rescanDevices(), ErrorCodes::resOK);
    const std::string name = kernelName(loop.device());
    // A file system on the whole loop device is a volume of its own.
    LogicalDevice* volume = manager->findLogicalDevice(("LD:/devices/virtual/block/" + name).c_str());
    ASSERT_NE(volume, nullptr);
    EXPECT_STREQ(volume->getVolumeLabel(), "MOUNTED");
    EXPECT_STREQ(volume->getVolumeSerial(), "");  // ext2 has no 32-bit volume serial
    EXPECT_TRUE(volume->isFormatted());
    ASSERT_EQ(volume->getMountCount(), 1u);
    // The mount point is reported with a slash at its end, although it was mounted without one.
    EXPECT_EQ(volume->getMountPoint(0), mountPoint.string() + "/");
    EXPECT_GT(volume->getFreeBlockCount(), 0u);
    EXPECT_LE(volume->getFreeBlockCount(), volume->getBlockCount());
    EXPECT_EQ(volume->getUsedBlockCount() + volume->getFreeBlockCount(), volume->getBlockCount());

    // Any spelling of a path on the volume, also one not created yet, lies on it.
    const std::string inside = mountPoint.string() + "//sub/../new-file.jpg";
    // Neither sub nor new-file.jpg exists, so the answer cannot depend on finding them on disk.
    // The path reduces to new-file.jpg directly in the mount point.
    EXPECT_TRUE(volume->containsPath(inside.c_str()));
    EXPECT_TRUE(volume->containsPath(mountPoint.string().c_str()));
    // The image is mounted.img, next to the directory mounted, so a plain comparison of leading
    // characters without the closing slash would wrongly match it.
    EXPECT_FALSE(volume->containsPath(image.string().c_str()));
    // The unpartitioned loop device is listed both as a disk and as a volume, with ids that differ
    // only in the prefix; the disk must claim the path as well.
    PhysicalDevice* disk = manager->findPhysicalDevice(("PD:/devices/virtual/block/" + name).c_str());
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->containsPath(inside.c_str()));
}
