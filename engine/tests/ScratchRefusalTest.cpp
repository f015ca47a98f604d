// Scratch space is never on the scanned device, decided by device: a work folder on a file
// system that rests on the scanned disk through a loop device is switched off, one elsewhere
// is kept. Needs root, loop devices and mounts; skipped where they are not allowed.

#include "ScanJobSupport.h"

#include "Files/File.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "QMApp/WorkDirectories.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using namespace KxScanJobTest;

TEST(ScratchRefusal, AWorkFolderStackedOnTheScannedDiskIsSwitchedOff)
{
    KX_REQUIRE_TOOL("mkfs.ext2");
    if (!KxTest::loopDevicesAvailable() || !privateMounts())
        GTEST_SKIP() << "loop devices or mounts are not allowed here";
    const fs::path folder = KxTest::workDir() / "refusal";
    fs::create_directories(folder / "mnt");
    const fs::path image = folder / "disk.img";
    fs::remove(image);
    { std::ofstream(image).close(); }
    fs::resize_file(image, 8 << 20);
    KxTest::LoopDevice disk(image);  // the device a user would scan
    ASSERT_TRUE(disk.valid());
    KxTest::LoopDevice stacked(disk.device());  // a loop device over the disk's node
    ASSERT_TRUE(stacked.valid());
    ASSERT_EQ(KxTest::runCommand("mkfs.ext2 -q " + KxTest::shellQuote(stacked.device())).FExitCode, 0);
    ASSERT_EQ(::mount(stacked.device().c_str(), (folder / "mnt").c_str(), "ext2", 0, nullptr), 0) << errno;
    struct Unmount
    {
        fs::path FPath;
        ~Unmount() { (void)::umount2(FPath.c_str(), MNT_DETACH); }
    } unmount{folder / "mnt"};

    QM::Quillmark engine;
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    const std::string id = "PD:/devices/virtual/block/" + fs::path(disk.device()).filename().string();
    QM::Device* scanned = engine.findPhysicalDevice(id.c_str());
    ASSERT_NE(scanned, nullptr) << id;

    QMApp::WorkDirectories scratch;
    scratch.setScratchDirName(".s");
    const std::string onDisk = (folder / "mnt").string();
    const std::string elsewhere = folder.string();
    scratch.initVolumeList({{onDisk}, {elsewhere}});
    scratch.loadSettings(onDisk + "|" + onDisk + "|true|1;" + elsewhere + "|" + elsewhere + "|true|2");
    scratch.switchOffVolumesOn(*scanned);
    std::map<std::string, bool> off;
    for (const auto& volume : scratch.volumes())
        off[volume.Root] = volume.SwitchedOff;
    EXPECT_TRUE(off[onDisk]);
    EXPECT_FALSE(off[elsewhere]);
    // Stored as loaded: the next run decides again by the device it scans.
    EXPECT_EQ(scratch.saveSettings().find("false"), std::string::npos);

    scratch.setMinimumFreeBytes(0);
    ErrorCodes::EResult result;
    auto file = scratch.createFile(10, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), folder / ".s");

    // With the other volume switched off too, the question names both and why.
    for (size_t i = 0; i < scratch.volumes().size(); ++i)
        if (scratch.volumes()[i].Root == elsewhere)
            scratch.disableVolume(i);
    EXPECT_FALSE(scratch.createFile(10, result));
    std::map<std::string, QMApp::WorkDirectories::ERefusal> reasons;
    for (const auto& refusal : scratch.refusals())
        reasons[refusal.FFolder] = refusal.FReason;
    EXPECT_EQ(reasons, (std::map<std::string, QMApp::WorkDirectories::ERefusal>{
                           {onDisk, QMApp::WorkDirectories::ERefusal::kOnScannedDevice},
                           {elsewhere, QMApp::WorkDirectories::ERefusal::kSwitchedOff}}));
}

}  // namespace
