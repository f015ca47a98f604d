// Disk rows carry the drive's own model, serial and revision when the drive answers an
// identification: the "drives" fixture tree with a transport that answers as its drives do,
// and this machine's own disks and loop devices (no drive commands: udev's texts stay).

#include "linux/DeviceManagerImpl.h"
#include "linux/DeviceOperationManagerLinux.h"

#include "CapturedLines.h"
#include "DeviceTrees.h"
#include "FixtureDrives.h"

#include "Devices/PhysicalDevice.h"
#include "DevOp/SCSICommand.h"
#include "KxTest/TestEnv.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace Devices;

namespace
{

Linux::SystemRoots drivesRoots(std::shared_ptr<Platform::DriveCommandTransport> transport)
{
    Linux::SystemRoots roots = DeviceTrees::roots("drives");
    roots.FDriveCommands = std::move(transport);
    return roots;
}

const PhysicalDevice* diskNamed(const Linux::DeviceManagerImpl& manager, const std::string& name)
{
    for (uint32_t i = 0; i < manager.physicalDeviceCount(); ++i) {
        const PhysicalDevice* disk = manager.physicalDevice(i);
        const std::string path = disk->getUniquePath();
        if (path.size() > name.size() && path.compare(path.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
            return disk;
    }
    return nullptr;
}

struct Texts
{
    std::string FVendor, FModel, FSerial, FRevision;
    EBusType FBus;
};

Texts textsOf(const PhysicalDevice& disk)
{
    return {disk.getHardwareVendor(), disk.getHardwareModel(), disk.getHardwareSerial(), disk.getHardwareRevision(),
            disk.getBusType()};
}

void expectTexts(const Texts& actual, const Texts& expected)
{
    EXPECT_EQ(actual.FVendor, expected.FVendor);
    EXPECT_EQ(actual.FModel, expected.FModel);
    EXPECT_EQ(actual.FSerial, expected.FSerial);
    EXPECT_EQ(actual.FRevision, expected.FRevision);
    EXPECT_EQ(actual.FBus, expected.FBus);
}

TEST(DriveIdentification, DisksCarryTheDrivesOwnTexts)
{
    KX_REQUIRE_DEVICE_TREES();
    KX_REQUIRE_DRIVE_ANSWERS();
    auto transport = FixtureDrives::makeTransport();
    KxLogTest::ScopedCapture capture;
    Linux::DeviceManagerImpl manager(drivesRoots(transport));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    struct Case
    {
        const char* FNode;
        Texts FTexts;
    };
    const Case cases[] = {
        {"sda", {"", "KXD HD1000-08WN4A0", "KX-WCC6Y0123456", "01.01A01", btSATA}},
        {"sdb", {"", "KX MASTER 250", "MSTR0001", "M1.0", btUSB}},
        {"sdc", {"", "KX SLAVE 80", "SLV00002", "S2.0", btUSB}},
        // No ATA behind a card reader or an ASMedia NVMe bridge: udev's texts stay.
        {"sdd", {"Generic-", "SD_MMC", "000000000001", "1.00", btUSB}},
        {"sde", {"ASMT", "2362", "00000000000000000000", "0", btUSB}},
        {"nvme0n1", {"", "KX NVMe SSD 1TB", "S4EWNX0R123456", "2B2QEXM7", btNVME}},
        {"sr0", {"KXOPT   ", "udev_optical", "", "1.00", btATAPI}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FNode);
        const PhysicalDevice* disk = diskNamed(manager, c.FNode);
        ASSERT_NE(disk, nullptr);
        expectTexts(textsOf(*disk), c.FTexts);
    }
    // The refused pass-through of the card reader and the ASMedia bridge is the only warning.
    for (const std::string& warning : CapturedLines::atLeast(capture, Log::llWarning))
        EXPECT_TRUE(warning.rfind("ATA command 0xec returned sense", 0) == 0 &&
                    warning.find("SK ILLEGAL REQUEST") != std::string::npos)
            << warning;
    // The virtio disk, the loop device and the optical drive get no command at all.
    for (const KxTest::RecordingDriveTransport::Call& call : transport->FCalls)
        EXPECT_TRUE(call.FNode != "vda" && call.FNode != "loop0" && call.FNode != "sr0") << call.FNode;
}

TEST(DriveIdentification, DisksWhoseRoutesAllFailKeepUdevsTexts)
{
    KX_REQUIRE_DEVICE_TREES();
    KX_REQUIRE_DRIVE_ANSWERS();
    auto refusing = std::make_shared<KxTest::RecordingDriveTransport>();
    Linux::DeviceManagerImpl manager(drivesRoots(refusing));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const PhysicalDevice* sda = diskNamed(manager, "sda");
    ASSERT_NE(sda, nullptr);
    expectTexts(textsOf(*sda), {"ATA     ", "udev_sata_model", "UDEVSATA", "UDEV1", btSATA});
    const PhysicalDevice* nvme = diskNamed(manager, "nvme0n1");
    ASSERT_NE(nvme, nullptr);
    EXPECT_EQ(std::string(nvme->getHardwareModel()), "udev nvme model");
    EXPECT_TRUE(sda->isReady()) << "a disk that does not identify stays usable";

    // An answer that carries no model (a bridge's zero buffer) is no identity either.
    auto empty = FixtureDrives::makeTransport();
    empty->FScsi = KxTest::RecordingDriveTransport::answering(0, {}, std::vector<uint8_t>(512, 0));
    empty->FAtaCommand = [](Platform::AtaDriveCommand& command) {
        std::fill(command.FData.begin(), command.FData.end(), uint8_t(0));
        return ErrorCodes::resOK;
    };
    Linux::DeviceManagerImpl zero(drivesRoots(empty));
    ASSERT_EQ(zero.rescanDevices(), ErrorCodes::resOK);
    ASSERT_NE(diskNamed(zero, "sda"), nullptr);
    EXPECT_EQ(std::string(diskNamed(zero, "sda")->getHardwareModel()), "udev_sata_model");
}

TEST(DriveIdentification, AnATAErrorForIdentifyKeepsUdevsTexts)
{
    KX_REQUIRE_DEVICE_TREES();
    KX_REQUIRE_DRIVE_ANSWERS();
    auto transport = FixtureDrives::makeTransport();
    // HDIO refused; the pass-through reaches the drive, which aborts IDENTIFY.
    transport->FAtaCommand = [](Platform::AtaDriveCommand&) { return ErrorCodes::resInvalidRequestType; };
    std::vector<uint8_t> aborted = DriveAnswers::bytes("sense-descriptor-ext0");
    aborted[8 + 3] = 0x04;   // ERROR: ABRT
    aborted[8 + 13] = 0x51;  // STATUS: DRDY, ERR
    transport->FScsi = KxTest::RecordingDriveTransport::answering(0x02, aborted, {});
    KxLogTest::ScopedCapture capture;
    Linux::DeviceManagerImpl manager(drivesRoots(transport));
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const PhysicalDevice* sda = diskNamed(manager, "sda");
    ASSERT_NE(sda, nullptr);
    EXPECT_EQ(std::string(sda->getHardwareModel()), "udev_sata_model");
    EXPECT_TRUE(CapturedLines::contains(capture, "ATA error retrieving IDENTIFY data from "));
}

// The warning and error lines that drive identification logs in a rescan of this machine
// (others, such as a node that cannot be opened for reading, are the device list's own).
size_t rescanProblems()
{
    KxLogTest::ScopedCapture capture;
    Linux::DeviceManagerImpl manager;
    if (manager.rescanDevices() != ErrorCodes::resOK)
        return 1000;
    size_t problems = 0;
    for (const auto& line : capture.lines()) {
        const std::string file = line->file() ? line->file() : "";
        const std::string message = line->message();
        const bool identification =
            file.find("/devop/") != std::string::npos || file.find("DeviceOperationManager") != std::string::npos ||
            message.find("IDENTIFY") != std::string::npos || message.find("HDIO") != std::string::npos;
        if (identification && line->level() >= Log::llWarning) {
            ADD_FAILURE() << message;
            ++problems;
        }
    }
    return problems;
}

// Whether a disk of this machine sits on SCSI or NVMe (a drive-command path); virtio, loop,
// zram and the like have none.
bool machineHasCommandDisks()
{
    const Platform::SysfsTree sysfs;
    for (const std::string& block : sysfs.classDevices("block")) {
        const std::string device = sysfs.linkTarget(block, "device");
        if (!device.empty() && (sysfs.numberAttribute(device, "type") || sysfs.linkName(device, "subsystem") == "nvme"))
            return true;
    }
    return false;
}

TEST(DriveIdentification, ThisMachinesRescanIsQuietAsRootAndAsAPlainUser)
{
    if (machineHasCommandDisks())
        GTEST_SKIP() << "this machine has SCSI or NVMe disks; their drives decide what is logged";
    // This machine's disks (virtio, loop) have no drive-command path: no command, no warning.
    EXPECT_EQ(rescanProblems(), 0u);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the plain-user half needs root to drop to another user";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(200);
        ::_exit(static_cast<int>(std::min<size_t>(rescanProblems(), 100)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "warnings as a plain user (200: could not drop to nobody)";
}

TEST(DriveIdentification, LoopDevicesFallBackCleanly)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    const std::filesystem::path image = KxTest::workDir() / "identify-loop.img";
    {
        std::ofstream out(image, std::ios::binary);
        out.seekp((4 << 20) - 1);
        out.put(0);
    }
    KxTest::LoopDevice loop(image);
    ASSERT_TRUE(loop.valid());
    KxLogTest::ScopedCapture capture;
    // The real transport: a loop device answers no SG_IO and has no command path; the open is
    // dropped without a command and without a warning.
    DevOp::DeviceOperationManager manager(loop.device());
    EXPECT_EQ(manager.getPersistentResult(), ErrorCodes::resNotSupported);
    EXPECT_TRUE(CapturedLines::atLeast(capture, Log::llWarning).empty());
    // Even sent, SG_IO on it fails as a route the device lacks, never as an empty answer.
    const int descriptor = ::open(loop.device().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    auto transport = Platform::makeSystemDriveCommandTransport();
    std::array<uint8_t, 6> inquiry = {0x12, 0, 0, 0, 96, 0};
    std::array<uint8_t, 96> data{};
    Platform::ScsiRequest request;
    request.FCdb = inquiry;
    request.FDirection = Platform::EDriveDataDirection::FromDevice;
    request.FData = data;
    Platform::ScsiAnswer answer;
    const ErrorCodes::EResult result = transport->scsi(descriptor, request, answer);
    EXPECT_NE(result, ErrorCodes::resOK);
    std::array<uint8_t, 512> identify{};
    EXPECT_NE(DevOp::hdioIdentify(*transport, descriptor, identify), ErrorCodes::resOK);
    ::close(descriptor);
}

TEST(DriveIdentification, ExclusiveOpenFallsBackToSharedOnABusyDisk)
{
    if (!KxTest::loopDevicesAvailable())
        GTEST_SKIP() << "loop devices need root";
    const std::filesystem::path image = KxTest::workDir() / "exclusive-loop.img";
    {
        std::ofstream out(image, std::ios::binary);
        out.seekp((1 << 20) - 1);
        out.put(0);
    }
    KxTest::LoopDevice loop(image);
    ASSERT_TRUE(loop.valid());
    auto ladder = [&] {
        KxLogTest::ScopedCapture capture;
        DevOp::DeviceOperationManagerLinux manager(DevOp::DeviceOperationContext{});
        EXPECT_EQ(manager.open(loop.device(), true), ErrorCodes::resNotSupported) << "a loop device takes no commands";
        std::vector<std::string> attempts;
        for (const auto& line : capture.lines())
            if (line->message().find(loop.device()) != std::string::npos &&
                (line->message().rfind("OK: ", 0) == 0 || line->message().rfind("Failed: ", 0) == 0))
                attempts.push_back(line->message());
        return attempts;
    };
    EXPECT_EQ(ladder(), std::vector<std::string>{"OK: open R EXCL " + loop.device()});
    // Another holder of the exclusive claim (a mount would be one): the shared open follows.
    const int holder = ::open(loop.device().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(ladder(), (std::vector<std::string>{"Failed: open R EXCL " + loop.device() + ": " + std::to_string(EBUSY),
                                                  "OK: open R " + loop.device()}));
    ::close(holder);
}

// The disk node of the kernel's scsi_debug target; empty when there is none.
std::string scsiDebugNode()
{
    const Platform::SysfsTree sysfs;
    for (const std::string& block : sysfs.classDevices("block")) {
        const std::string device = sysfs.linkTarget(block, "device");
        if (!device.empty() && Utils::trim(sysfs.attribute(device, "model").value_or("")) == "scsi_debug")
            return "/dev/" + Platform::SysfsTree::baseName(block);
    }
    return {};
}

TEST(DriveIdentification, ScsiDebugTargetIsAPlainSCSIDisk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "scsi_debug needs root";
    bool loaded = false;
    if (scsiDebugNode().empty()) {
        if (!KxTest::haveTool("modprobe"))
            GTEST_SKIP() << "scsi_debug is not loaded and modprobe is not installed";
        const KxTest::CommandResult result = KxTest::runCommand("modprobe scsi_debug dev_size_mb=8 2>&1");
        if (result.FExitCode != 0)
            GTEST_SKIP() << "scsi_debug could not be loaded: " << result.FOutput;
        loaded = true;
        (void)KxTest::runCommand("udevadm settle 2>&1");
    }
    const std::string node = scsiDebugNode();
    if (node.empty()) {
        if (loaded)
            (void)KxTest::runCommand("modprobe -r scsi_debug 2>&1");
        GTEST_SKIP() << "scsi_debug loaded, but no disk of it appeared";
    }
    {
        DevOp::DeviceOperationManager manager(node);
        EXPECT_EQ(manager.getPersistentResult(), ErrorCodes::resOK);
        EXPECT_NE(manager.getDeviceType(), DevOp::dtUnknown);
        DevOp::SCSICommandInquiry inquiry;
        ASSERT_EQ(manager.performOperation(inquiry), ErrorCodes::resOK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(inquiry.getData()) + 8, 8), "Linux   ");
    }
    if (loaded)
        (void)KxTest::runCommand("modprobe -r scsi_debug 2>&1");
}

}  // namespace
