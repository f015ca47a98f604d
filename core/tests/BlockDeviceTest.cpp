/*
 * Tests the platform's storage queries: sizes and flags of device nodes, the identity of files,
 * the space on a volume and device lookup in sysfs. Calls that can fail return an ErrorCodes value
 * and deliver their answer through a reference, while BlockDevice also keeps the errno behind a
 * failure. Plain files and folders in the work directory are enough for most of this, and the
 * sysfs test builds a small tree of its own. The loop device test is skipped where such devices
 * are not available.
 */
#include "Platform/BlockDevice.h"
#include "Platform/FileIdentity.h"
#include "Platform/SysfsTree.h"
#include "Platform/VolumeSpace.h"

#include <gtest/gtest.h>

#include "KxTest/TestEnv.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(BlockDevice, SizeQueriesOnAPlainFileAnswerNotATypewriter)
{
    const fs::path file = KxTest::workDir() / "blockdevice-plain.bin";
    std::ofstream(file) << "not a block device";
    Platform::BlockDevice node;
    ASSERT_EQ(node.open(file.string(), Platform::BlockDevice::accRead, true), ErrorCodes::resOK);
    // The odd start value shows below that a failed query leaves the caller's variable alone.
    uint64_t bytes = 7;
    EXPECT_EQ(node.sizeInBytes(bytes), ErrorCodes::resInvalidRequestType);
    EXPECT_EQ(node.lastError(), ENOTTY);
    EXPECT_EQ(bytes, 7u);
    // release() gives the descriptor to the caller and leaves the node closed, so the test has to
    // close it itself.
    const int fd = node.release();
    EXPECT_GE(fd, 0);
    EXPECT_FALSE(node.isOpen());
    uint32_t sector = 0;
    EXPECT_EQ(node.logicalSectorSize(sector), ErrorCodes::resAccessDenied);  // EBADF: closed
    ::close(fd);
}

TEST(BlockDevice, OpenFailureKeepsTheErrno)
{
    Platform::BlockDevice node;
    EXPECT_EQ(node.open((KxTest::workDir() / "no-such-node").string(),
                        Platform::BlockDevice::accRead),
              ErrorCodes::resNotFound);
    EXPECT_EQ(node.lastError(), ENOENT);
    EXPECT_FALSE(node.isOpen());
}

TEST(BlockDevice, LoopDeviceReportsSizeAndSectorSize)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    const fs::path image = KxTest::workDir() / "blockdevice-loop.img";
    fs::remove(image);
    // resize_file needs an existing file, so an empty one is made first. It then grows to 3 MiB, a
    // whole number of 512-byte sectors.
    std::ofstream(image).close();
    fs::resize_file(image, 3 << 20);
    KxTest::LoopDevice loop(image);
    ASSERT_TRUE(loop.valid());
    Platform::BlockDevice node;
    ASSERT_EQ(node.open(loop.device(), Platform::BlockDevice::accRead), ErrorCodes::resOK);
    uint64_t bytes = 0;
    uint32_t sector = 0, physical = 0;
    // Starts as true so that the false expected below must come from the query.
    bool readOnly = true;
    EXPECT_EQ(node.sizeInBytes(bytes), ErrorCodes::resOK);
    EXPECT_EQ(bytes, 3u << 20);
    EXPECT_EQ(node.logicalSectorSize(sector), ErrorCodes::resOK);
    EXPECT_EQ(sector, 512u);
    EXPECT_EQ(node.physicalSectorSize(physical), ErrorCodes::resOK);
    // The physical size depends on the storage below the image, so just a lower bound is certain.
    EXPECT_GE(physical, 512u);
    EXPECT_EQ(node.readOnlyFlag(readOnly), ErrorCodes::resOK);
    EXPECT_FALSE(readOnly);
}

TEST(FileIdentity, APathNotCreatedYetTakesItsNearestFolder)
{
    const fs::path folder = KxTest::workDir() / "identity";
    fs::create_directories(folder);
    Platform::FileIdentity existing, planned;
    ASSERT_EQ(Platform::fileIdentity(folder.string(), existing), ErrorCodes::resOK);
    // Neither a nor a/b exists, so the search climbs from c.jpg up to folder and answers with that
    // folder's identity.
    ASSERT_EQ(Platform::placeIdentity((folder / "a/b/c.jpg").string(), planned), ErrorCodes::resOK);
    // Inode numbers repeat between file systems, so the device numbers have to match too.
    EXPECT_EQ(planned.FMajor, existing.FMajor);
    EXPECT_EQ(planned.FMinor, existing.FMinor);
    EXPECT_EQ(planned.FInode, existing.FInode);
    // Unlike placeIdentity, fileIdentity does not climb: the path itself must exist.
    EXPECT_EQ(Platform::fileIdentity((folder / "missing").string(), planned), ErrorCodes::resNotFound);
    EXPECT_EQ(Platform::placeIdentity("", planned), ErrorCodes::resInvalidParameter);
}

TEST(VolumeSpace, FreeNeverExceedsTotal)
{
    Platform::VolumeSpace space;
    ASSERT_EQ(Platform::volumeSpace(KxTest::workDir().string(), space), ErrorCodes::resOK);
    EXPECT_GT(space.FTotalBytes, 0u);
    EXPECT_LE(space.FFreeBytes, space.FTotalBytes);
    // A file system may hold back blocks for root, so the space available to others can be below
    // the free space.
    EXPECT_LE(space.FAvailableBytes, space.FFreeBytes);
    EXPECT_EQ(Platform::volumeSpace((KxTest::workDir() / "no/such/dir").string(), space),
              ErrorCodes::resNotFound);
}

TEST(SysfsTree, ResolvesClassLinksAndStaysInsideItsRoot)
{
    const fs::path root = KxTest::workDir() / "sysfs-tree";
    fs::remove_all(root);
    fs::create_directories(root / "devices/virtual/block/loop0");
    fs::create_directories(root / "class/block");
    fs::create_directories(root / "outside");
    std::ofstream(root / "devices/virtual/block/loop0/size") << "  2048\n";
    std::ofstream(root / "devices/virtual/block/loop0/uevent") << "MAJOR=7\nMINOR=0\nDEVNAME=loop0\n";
    // The link target is relative to class/block, so two steps up lead to the root of the tree.
    fs::create_directory_symlink("../../devices/virtual/block/loop0", root / "class/block/loop0");
    // A link out of the tree is not a device of it.
    fs::create_directory_symlink("../../../", root / "class/block/escape");

    Platform::SysfsTree sysfs(root.string() + "/");
    // The root was given with a trailing slash, yet device paths start with a single slash and are
    // relative to that root.
    EXPECT_EQ(sysfs.classDevices("block"),
              std::vector<std::string>{"/devices/virtual/block/loop0"});
    // The blanks before the number and the line end after it do not disturb the parsing.
    EXPECT_EQ(sysfs.numberAttribute("/devices/virtual/block/loop0", "size"), 2048u);
    // A missing attribute gives an empty optional, which differs from an attribute whose value is
    // 0.
    EXPECT_FALSE(sysfs.numberAttribute("/devices/virtual/block/loop0", "missing"));
    EXPECT_EQ(sysfs.uevent("/devices/virtual/block/loop0").at("DEVNAME"), "loop0");
    EXPECT_EQ(Platform::SysfsTree::parentPath("/devices/virtual/block/loop0"), "/devices/virtual/block");
    // The answer is empty rather than /devices, so a loop that climbs with parentPath ends here.
    EXPECT_EQ(Platform::SysfsTree::parentPath("/devices/virtual"), "");
    EXPECT_TRUE(sysfs.classDevices("none").empty());
}
