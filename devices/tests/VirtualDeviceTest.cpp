// Image files as devices: block counts, ranges, missing files, duplicates and refusals.

#include "linux/DeviceManagerImpl.h"
#include "linux/VirtualDeviceImpl.h"

#include "DeviceTrees.h"

#include "Devices/VirtualDevice.h"
#include "Log/ObjectDescriber.h"
#include "Utils/BlockReader.h"
#include "Utils/BlockWriter.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cstdlib>
#include <unistd.h>

using namespace Devices;
namespace fs = std::filesystem;

namespace
{

// Writes a file whose byte i is i modulo 251, so every block is distinguishable.
void writePattern(const fs::path& path, size_t size)
{
    // Truncating drops what an earlier run left, so the file is exactly size bytes long. As 512 %
    // 251 is 10, successive blocks start with 0, 10, 20 and so on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>(i % 251));
}

// Rewrites the file on each call, so tests that may run at the same time need different names.
fs::path patternFile(const std::string& name, size_t size)
{
    const fs::path path = KxTest::workDir() / "virtual" / name;
    fs::create_directories(path.parent_path());
    writePattern(path, size);
    return path;
}

// Roots that do not exist keep this machine's disks and mounts out of the manager, so these tests
// depend on their image files alone.
Linux::SystemRoots nowhere()
{
    Linux::SystemRoots roots;
    roots.FSysfs = "/nonexistent/sys";
    roots.FUdevData = "/nonexistent/udev";
    roots.FMountInfo = "/nonexistent/mountinfo";
    roots.FDeviceNodes = "/nonexistent/dev";
    return roots;
}

}  // namespace

TEST(VirtualDevice, WholeFileRoundsUpToBlocksAndPadsTheLastOne)
{
    const fs::path file = patternFile("whole-1000.img", 1000);
    Linux::DeviceManagerImpl manager(nowhere());
    // Begin 0 with end 0 means the whole file; the device then reports the real end, 1000.
    ASSERT_EQ(manager.addVirtualDevice(file.c_str(), 0, 0, 512), ErrorCodes::resOK);
    ASSERT_EQ(manager.virtualDeviceCount(), 1u);
    VirtualDevice* image = manager.virtualDevice(0);
    EXPECT_EQ(image->getDeviceClass(), dcVirtual);
    EXPECT_STREQ(image->getIdentifier(), file.c_str());
    EXPECT_STREQ(image->getUniquePath(), file.c_str());
    EXPECT_STREQ(image->getPropertyIdentifier(), file.c_str());
    EXPECT_STREQ(image->getFileName(), file.c_str());
    EXPECT_EQ(image->getBeginOffset(), 0u);
    EXPECT_EQ(image->getEndOffset(), 1000u);
    EXPECT_EQ(image->getBlockSize(), 512u);
    // 1000 bytes fill one block of 512 and 488 bytes of a second, which counts as a whole block.
    EXPECT_EQ(image->getBlockCount(), 2u);
    EXPECT_EQ(image->getOptimalBlockCount(), 512u);
    EXPECT_TRUE(image->isReady());
    EXPECT_TRUE(image->isReadOnly());
    EXPECT_TRUE(image->hasReadAccess());
    EXPECT_FALSE(image->hasWriteAccess());
    EXPECT_FALSE(image->isSystemDevice());
    image->refresh();
    EXPECT_EQ(image->getBlockCount(), 2u);

    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(image->createBlockReader(reader), ErrorCodes::resOK);
    // The buffer starts as 0xEE, so the zeros expected after byte 488 can only come from the
    // reader's padding.
    std::vector<unsigned char> block(512, 0xEE);
    ASSERT_EQ(reader->readBlocks(1, 1, block.data()), ErrorCodes::resOK);
    for (size_t i = 0; i < 488; ++i)
        ASSERT_EQ(block[i], (512 + i) % 251) << i;
    for (size_t i = 488; i < 512; ++i)
        ASSERT_EQ(block[i], 0) << i;
    // With two blocks the valid numbers are 0 and 1, so block 2 is the first one out of bounds.
    EXPECT_EQ(reader->readBlocks(2, 1, block.data()), ErrorCodes::resOutOfBounds);

    std::unique_ptr<Utils::BlockWriter> writer;
    // An image is read-only: asking for a writer fails and leaves the pointer empty.
    EXPECT_EQ(image->createBlockWriter(writer), ErrorCodes::resAccessDenied);
    EXPECT_EQ(writer, nullptr);
}

TEST(VirtualDevice, RangeOfAFileStartsAtItsBeginOffset)
{
    const fs::path file = patternFile("range-4096.img", 4096);
    Linux::DeviceManagerImpl manager(nowhere());
    ASSERT_EQ(manager.addVirtualDevice(file.c_str(), 512, 4096, 512), ErrorCodes::resOK);
    VirtualDevice* image = manager.virtualDevice(0);
    // The range from 512 to 4096 holds 3584 bytes, which is 7 blocks, not the 8 of the file.
    EXPECT_EQ(image->getBlockCount(), 7u);
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(image->createBlockReader(reader), ErrorCodes::resOK);
    std::vector<unsigned char> block(512);
    ASSERT_EQ(reader->readBlocks(0, 1, block.data()), ErrorCodes::resOK);
    // Block 0 of the device is file bytes 512 to 1023, so the pattern gives 10 first and 19 last.
    // A reader that ignored the begin offset would give 0 first.
    EXPECT_EQ(block[0], 512 % 251);
    EXPECT_EQ(block[511], 1023 % 251);
}

TEST(VirtualDevice, MissingFileIsRefusedByTheManagerAndANotReadyDevice)
{
    const fs::path missing = KxTest::workDir() / "virtual" / "missing.img";
    // Removes a leftover of the same name, which would make the file exist after all.
    fs::remove(missing);
    Linux::DeviceManagerImpl manager(nowhere());
    EXPECT_EQ(manager.addVirtualDevice(missing.c_str(), 0, 0, 512), ErrorCodes::resNotFound);
    EXPECT_EQ(manager.virtualDeviceCount(), 0u);
    // A device whose file is missing (gone since it was added) is not ready.
    auto owned = std::make_unique<Linux::VirtualDeviceImpl>(&manager, missing.string(), 0, 0, 512);
    VirtualDevice* image = owned.get();
    EXPECT_FALSE(image->isReady());
    EXPECT_EQ(image->getBlockCount(), 0u);
    // The end was given as 0, for the whole file, but there is no file to measure, so it stays at
    // the largest value. The block count is 0 all the same, so it must not be worked out from the
    // offsets.
    EXPECT_EQ(image->getEndOffset(), UINT64_MAX);
    std::unique_ptr<Utils::BlockReader> reader;
    EXPECT_EQ(image->createBlockReader(reader), ErrorCodes::resNotReady);
    EXPECT_EQ(reader, nullptr);
    std::unique_ptr<Utils::BlockWriter> writer;
    // Writing is refused before readiness matters: the writer gets access denied where the reader
    // above gets not ready.
    EXPECT_EQ(image->createBlockWriter(writer), ErrorCodes::resAccessDenied);
    EXPECT_FALSE(image->containsPath(KxTest::workDir().c_str()));
    // The device still recognises its own path although nothing exists there.
    EXPECT_TRUE(image->containsPath(missing.c_str()));
}

// A file the user may not read: listed without read access and with the size the folder shows,
// not as an empty device. Checked in a child that runs as nobody when the tests run as root.
TEST(VirtualDevice, AFileTheUserMayNotReadIsListedWithItsSizeAndWithoutReadAccess)
{
    // The child may not reach the build tree (a checkout in a private folder), so the file lies
    // in a folder of its own that everybody may pass through.
    char folder[] = "/tmp/kx-unreadable-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so folder has to be a writable array.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // mkdtemp gives the folder to its owner alone. The execute bits let others reach a file by
    // name without being able to list the folder.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path file = fs::path(folder) / "unreadable.img";
    writePattern(file, 300000);
    // The permissions go last, since the pattern could not be written to a file without them.
    fs::permissions(file, fs::perms::none);
    // Runs in the child process and leaves through _Exit on every path, so no gtest or exit code
    // of the parent's copy runs there. Codes 100 and 101 mean that the set-up failed, lower ones
    // are the bits of wrong.
    const auto listAsUser = [&file] {
        constexpr uid_t kNobody = 65534;
        // Root may read a file whatever its mode, so the test would prove nothing as root. All
        // three user ids change, which leaves no saved root id to return to.
        if (::geteuid() == 0 && ::setresuid(kNobody, kNobody, kNobody) != 0)
            std::_Exit(100);
        Linux::DeviceManagerImpl manager(nowhere());
        if (manager.addVirtualDevice(file.c_str(), 0, 0, 512) != ErrorCodes::resOK)
            std::_Exit(101);
        const VirtualDevice* image = manager.virtualDevice(0);
        // Each failed check sets its own bit, so the exit code names them all: 6 means that read
        // access was claimed and the end offset was wrong.
        int wrong = 0;
        wrong |= image->isReady() ? 1 : 0;
        wrong |= image->hasReadAccess() ? 2 : 0;
        wrong |= image->getEndOffset() != 300000 ? 4 : 0;
        wrong |= image->getBeginOffset() != 0 ? 8 : 0;
        std::_Exit(wrong);
    };
    EXPECT_EXIT(listAsUser(), ::testing::ExitedWithCode(0), "");
    // Only the child gave up its user id, so the parent can still delete the folder; the file's
    // own mode does not matter for that.
    fs::remove_all(folder);
}

TEST(VirtualDevice, BadBlockSizesAndBackwardRangesAreRefused)
{
    const fs::path file = patternFile("refused.img", 4096);
    Linux::DeviceManagerImpl manager(nowhere());
    EXPECT_EQ(manager.addVirtualDevice(file.c_str(), 0, 0, 0), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(manager.addVirtualDevice(file.c_str(), 4096, 512, 512), ErrorCodes::resInvalidParameter);
    // End 0 stands for the whole file only when begin is 0 as well. With begin 1 it is a backward
    // range.
    EXPECT_EQ(manager.addVirtualDevice(file.c_str(), 1, 0, 512), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(manager.addVirtualDevice(nullptr, 0, 0, 512), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(manager.addVirtualDevice("", 0, 0, 512), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(manager.virtualDeviceCount(), 0u);
    // An end past the file's end is accepted: the device counts the blocks of its range.
    ASSERT_EQ(manager.addVirtualDevice(file.c_str(), 0, UINT64_MAX, 512), ErrorCodes::resOK);
    // The count is 2 to the power of 55. Rounding up by adding 511 before dividing would wrap
    // around to 510 and give 0 blocks.
    EXPECT_EQ(manager.virtualDevice(0)->getBlockCount(), UINT64_MAX / 512 + 1);
}

TEST(VirtualDevice, NamesAreNormalisedAndComparedExactly)
{
    const fs::path file = patternFile("dup.img", 1024);
    const std::string plain = file.string();
    const std::string doubled = (file.parent_path().string() + "//" + file.filename().string());
    Linux::DeviceManagerImpl manager(nowhere());
    ASSERT_EQ(manager.addVirtualDevice(plain.c_str(), 0, 0, 512), ErrorCodes::resOK);
    EXPECT_EQ(manager.addVirtualDevice(doubled.c_str(), 0, 0, 512), ErrorCodes::resInvalidParameter);
    // A different range of the same file is refused too: the path alone decides what is a
    // duplicate.
    EXPECT_EQ(manager.addVirtualDevice(doubled.c_str(), 0, 512, 512), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(manager.virtualDeviceCount(), 1u);
    EXPECT_NE(manager.findVirtualDevice(plain.c_str()), nullptr);
    EXPECT_EQ(manager.findVirtualDevice(doubled.c_str()), nullptr);  // find takes identifiers

    // Differs from the added name only in case, and must not match it.
    const std::string upper = (file.parent_path() / "DUP.img").string();
    EXPECT_EQ(manager.removeVirtualDevice(upper.c_str()), ErrorCodes::resNotFound);
    EXPECT_EQ(manager.removeVirtualDevice(nullptr), ErrorCodes::resNotFound);
    // Removal normalises its argument as adding does, so the doubled slash finds the device that
    // findVirtualDevice() above did not.
    EXPECT_EQ(manager.removeVirtualDevice(doubled.c_str()), ErrorCodes::resOK);
    EXPECT_EQ(manager.virtualDeviceCount(), 0u);
    EXPECT_EQ(manager.removeVirtualDevice(plain.c_str()), ErrorCodes::resNotFound);
}

TEST(VirtualDevice, ContainsOnlyItsOwnFileWhateverTheSpelling)
{
    const fs::path file = patternFile("contains.img", 512);
    const fs::path link = file.parent_path() / "contains-link.img";
    // create_symlink throws if the name is taken, so a link from an earlier run has to go first.
    fs::remove(link);
    // The target is a bare file name, which is resolved in the link's own folder.
    fs::create_symlink(file.filename(), link);
    Linux::DeviceManagerImpl manager(nowhere());
    ASSERT_EQ(manager.addVirtualDevice(file.c_str(), 0, 0, 512), ErrorCodes::resOK);
    const VirtualDevice* image = manager.virtualDevice(0);
    const std::string doubled = file.parent_path().string() + "//./" + file.filename().string();
    EXPECT_TRUE(image->containsPath(file.c_str()));
    EXPECT_TRUE(image->containsPath(doubled.c_str()));
    // The link has another name but leads to the same file, so comparing the spelling alone would
    // not be enough.
    EXPECT_TRUE(image->containsPath(link.c_str()));
    EXPECT_FALSE(image->containsPath(file.parent_path().c_str()));
    EXPECT_FALSE(image->containsPath(nullptr));
    EXPECT_FALSE(image->containsPath(""));
}

TEST(VirtualDevice, SurvivesRescansAndDescribesItsFields)
{
    KX_REQUIRE_DEVICE_TREES();
    const fs::path file = patternFile("survivor.img", 1536);
    Linux::DeviceManagerImpl manager(DeviceTrees::roots("machine"));
    ASSERT_EQ(manager.addVirtualDevice(file.c_str(), 0, 0, 512), ErrorCodes::resOK);
    VirtualDevice* before = manager.virtualDevice(0);
    // The second rescan runs over a list that the first has already filled. The image must stay
    // the same object through both, as callers hold plain pointers to it.
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(manager.virtualDevice(0), before);
    EXPECT_EQ(before->getBlockCount(), 3u);

    std::ostringstream text;
    Log::ObjectDescriber describer(text);
    Log::describeValue(*before, describer);
    // Compares the whole text, so adding, renaming or reordering a described field means changing
    // this line. EndOffset shows the measured 1536, not the 0 passed in.
    EXPECT_EQ(text.str(), "[VirtualDeviceImpl: DeviceClass=dcVirtual Identifier=" + file.string() +
                              " UniquePath=" + file.string() + " PropertyIdentifier=" + file.string() +
                              " ReadAccess=1 WriteAccess=0 ReadOnly=1 Ready=1 BlockSize=512"
                              " BlockCount=3 OptimalBlockCount=512 FileName=" + file.string() +
                              " BeginOffset=0 EndOffset=1536]");
}
