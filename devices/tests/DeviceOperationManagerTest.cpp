// The device-operation manager on the disks of the "drives" fixture tree, whose commands a
// recording transport answers as real drives and bridges do: which route each disk settles
// on, the bytes sent, and what the facade does around a command.

#include "linux/DeviceOperationManagerLinux.h"

#include "CapturedLines.h"
#include "DeviceTrees.h"
#include "FixtureDrives.h"

#include "DevOp/DeviceOperationManager.h"
#include "DevOp/SCSICommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace
{

using DevOp::DeviceOperationManagerLinux;
using Transport = KxTest::RecordingDriveTransport;

// The context lends the two members as raw pointers, so a tree must outlive the managers built
// from it. The tests declare the tree first, which makes it the last to be destroyed. A tree per
// test, or per table row, also starts with an empty call record.
struct DrivesTree
{
    Platform::SysfsTree FSysfs{(DeviceTrees::folder() / "drives/sys").string()};
    std::shared_ptr<Transport> FTransport = FixtureDrives::makeTransport();

    // Takes the addresses as they are at the moment of the call. A test that swaps in another
    // transport object must do so before calling this, or the manager would keep pointing at the
    // released one; changing a handler inside the same transport works at any time.
    DevOp::DeviceOperationContext context() const
    {
        DevOp::DeviceOperationContext context;
        context.FSysfs = &FSysfs;
        context.FTransport = FTransport.get();
        return context;
    }
    static std::string node(const std::string& name) { return (DeviceTrees::folder() / "drives/dev" / name).string(); }
};

// Expands to two statements, so it has to stand on its own line and not as the body of an unbraced
// if.
#define KX_REQUIRE_DRIVES()             \
    KX_REQUIRE_DEVICE_TREES();          \
    KX_REQUIRE_DRIVE_ANSWERS()

// The access mode and flags a descriptor was opened with.
int openFlags(int descriptor)
{
    // The kernel's own record of the descriptor shows what open was really given, whatever the
    // manager says about itself.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
    std::string key;
    // Reads word by word, so the values of other fields pass through as keys that do not match.
    // With "pos: 0 flags: 0104000" the third word is the key and the fourth the number.
    while (info >> key)
        if (key == "flags:") {
            std::string octal;
            info >> octal;
            // The kernel prints the flags in octal. Read as decimal, 0104000 would give the wrong
            // bits; in base 8 it holds 04000, which is O_NONBLOCK on x86.
            return std::stoi(octal, nullptr, 8);
        }
    // With no flags line, the answer has every bit set. Masked with O_ACCMODE that gives 3, not
    // O_RDONLY, so a failed lookup cannot pass for a read-only descriptor.
    return -1;
}

TEST(DeviceOperationManager, EachDriveSettlesOnItsRoute)
{
    KX_REQUIRE_DRIVES();
    // FCommands is the number of commands the transport sees during open, and FDeviceNumber is the
    // address behind a two-drive bridge, with -1 where no such address was settled.
    struct Case
    {
        const char* FNode;
        ErrorCodes::EResult FOpen;
        DevOp::EDeviceType FType;
        DevOp::EAccessMethod FMethod;
        int FDeviceNumber;
        size_t FCommands;
    };
    // The order of the probe can be read from the counts: the kernel ATA disk is done after 1
    // command, a bridge after 2 because both addresses are asked, and the plain SCSI disk after 5
    // because the earlier routes have to fail first.
    const Case cases[] = {
        {"sda", ErrorCodes::resOK, DevOp::dtATA, DevOp::amATADirect, -1, 1},
        {"sda1", ErrorCodes::resOK, DevOp::dtVolume, DevOp::amNone, -1, 0},
        {"sdb", ErrorCodes::resOK, DevOp::dtATAOverSCSI, DevOp::amATAOverSCSI, 0, 2},
        {"sdc", ErrorCodes::resOK, DevOp::dtATAOverSCSI, DevOp::amATAOverSCSI, 1, 2},
        // Two refused ATA PASS-THROUGH, the ASMedia INQUIRY, the NVMe one, the plain one.
        {"sdd", ErrorCodes::resOK, DevOp::dtSCSI, DevOp::amSCSI, -1, 5},
        {"sde", ErrorCodes::resOK, DevOp::dtAsmediaNVME, DevOp::amAsmediaNVMEOverSCSI, -1, 3},
        // The SCSI routes fail as SG_IO does on an NVMe node, then the admin Identify.
        {"nvme0n1", ErrorCodes::resOK, DevOp::dtNVMEStorage, DevOp::amNVMEStorageQuery, -1, 5},
        {"sr0", ErrorCodes::resInternalError, DevOp::dtUnknown, DevOp::amNone, -1, 0},
        {"vda", ErrorCodes::resNotSupported, DevOp::dtUnknown, DevOp::amNone, -1, 0},
        {"loop0", ErrorCodes::resNotSupported, DevOp::dtUnknown, DevOp::amNone, -1, 0},
        {"absent", ErrorCodes::resNotFound, DevOp::dtUnknown, DevOp::amNone, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FNode);
        DrivesTree tree;
        // Set up before the manager, so that whatever open logs is caught.
        KxLogTest::ScopedCapture capture;
        DeviceOperationManagerLinux manager(tree.context());
        EXPECT_EQ(manager.open(DrivesTree::node(c.FNode), false), c.FOpen);
        EXPECT_EQ(manager.FDeviceType, c.FType);
        // After a failed open the access method is not compared, since it may still hold the last
        // route tried, as the test with the silent ATA disk shows.
        if (c.FOpen == ErrorCodes::resOK) {
            EXPECT_EQ(manager.FAccessMethod, c.FMethod);
            EXPECT_EQ(manager.FDeviceNumber, c.FDeviceNumber);
            const int flags = openFlags(manager.getHandle());
            // O_RDONLY is 0 on Linux, so it cannot be tested as a bit; the mode has to be cut out
            // with O_ACCMODE and compared.
            EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << "never opened for writing";
            EXPECT_NE(flags & O_NONBLOCK, 0);
            EXPECT_FALSE(manager.FWriteAccess);
        } else {
            EXPECT_EQ(manager.getHandle(), -1);
        }
        // Checked for the failing rows too. Their count is 0, so these nodes are turned away
        // before a command reaches the disk.
        EXPECT_EQ(tree.FTransport->FCalls.size(), c.FCommands);
        // In the table this is the sr0 row: type 5 is the SCSI peripheral type of CD and DVD
        // drives, and the log is expected to name it.
        if (c.FOpen == ErrorCodes::resInternalError) {
            EXPECT_TRUE(CapturedLines::contains(capture, "Unhandled DeviceType 5"));
        }
        if (c.FOpen == ErrorCodes::resNotSupported) {
            EXPECT_TRUE(CapturedLines::atLeast(capture, Log::llWarning).empty()) << "a disk without commands is no fault";
        }
    }
}

TEST(DeviceOperationManager, ProbeCommandsCarryTheRoutesBytes)
{
    KX_REQUIRE_DRIVES();
    // Both managers write to this one transport, so its record holds the call for sda first and
    // then the two for sdb.
    DrivesTree tree;
    {
        DeviceOperationManagerLinux manager(tree.context());
        ASSERT_EQ(manager.open(DrivesTree::node("sda"), false), ErrorCodes::resOK);
    }
    {
        DeviceOperationManagerLinux manager(tree.context());
        ASSERT_EQ(manager.open(DrivesTree::node("sdb"), false), ErrorCodes::resOK);
    }
    // The three commands differ in two bytes. Byte 2 is 0x2E on the kernel route and 0x0E for a
    // bridge, and the difference, 0x20, is CK_COND. Byte 13 is 0x00 for the master and 0x10 for
    // the slave.
    const std::vector<uint8_t> direct = {0x85, 0x08, 0x2E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0xEC, 0};
    const std::vector<uint8_t> master = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0xEC, 0};
    const std::vector<uint8_t> slave = {0x85, 0x08, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0xEC, 0};
    const auto& calls = tree.FTransport->FCalls;
    // An assertion that stops the test, because the lines below index the record up to 2.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].FCdb, direct) << "the kernel ATA route asks for the registers (CK_COND)";
    EXPECT_EQ(calls[0].FTimeoutMs, 10000u);
    // The master address is asked before the slave address.
    EXPECT_EQ(calls[1].FCdb, master);
    EXPECT_EQ(calls[2].FCdb, slave);
    EXPECT_EQ(calls[1].FTimeoutMs, 1000u) << "bridge probes wait one second";
    EXPECT_EQ(calls[1].FDataBytes, 512u);
}

TEST(DeviceOperationManager, AKernelATADiskThatAnswersNothingTriesEachRouteOnce)
{
    KX_REQUIRE_DRIVES();
    // ENOTTY everywhere, or a process without the right to send raw commands.
    for (const ErrorCodes::EResult refusal : {ErrorCodes::resInvalidRequestType, ErrorCodes::resAccessDenied}) {
        SCOPED_TRACE(refusal);
        DrivesTree tree;
        // Replaced before context() is called, so the manager gets the address of the new
        // transport. It has none of the fixture answers; the three handlers set below all give the
        // same refusal.
        tree.FTransport = std::make_shared<Transport>();
        // Captures by value, so the handler does not depend on the lifetime of the loop variable.
        tree.FTransport->FScsi = [=](const Platform::ScsiRequest&, Platform::ScsiAnswer&) { return refusal; };
        tree.FTransport->FAtaCommand = [=](Platform::AtaDriveCommand&) { return refusal; };
        tree.FTransport->FAtaTask = [=](Platform::AtaDriveTask&) { return refusal; };
        KxLogTest::ScopedCapture capture;
        DeviceOperationManagerLinux manager(tree.context());
        EXPECT_NE(manager.open(DrivesTree::node("sda"), false), ErrorCodes::resOK);
        EXPECT_EQ(manager.FDeviceType, DevOp::dtUnknown);
        // The last route tried stays in the field although the open failed. A caller has to go by
        // the result or the device type, not by the access method.
        EXPECT_EQ(manager.FAccessMethod, DevOp::amSMART);
        // A route that was never used has no entry, and operator[] then creates one with 0, so the
        // checks below need no lookup of their own.
        std::map<Transport::ERoute, int> routes;
        for (const Transport::Call& call : tree.FTransport->FCalls)
            ++routes[call.FRoute];
        // ATA direct, the two bridge addresses and three INQUIRYs; HDIO IDENTIFY twice, SMART
        // ENABLE twice; RETURN STATUS.
        EXPECT_EQ(routes[Transport::routeScsi], 6);
        // Two IDENTIFY and two SMART ENABLE commands make 4.
        EXPECT_EQ(routes[Transport::routeAtaCommand], 4);
        EXPECT_EQ(routes[Transport::routeAtaTask], 1);
        EXPECT_EQ(routes[Transport::routeNvmeAdmin], 0) << "the NVMe query is for NVMe nodes only";
        // The counts above add up to 6 + 4 + 1 = 11. The bound keeps a disk that refuses
        // everything from being probed again and again.
        EXPECT_LE(tree.FTransport->FCalls.size(), 12u);
        // A disk that refuses raw commands is an ordinary case, so nothing at warning level or
        // above may be logged.
        EXPECT_TRUE(CapturedLines::atLeast(capture, Log::llWarning).empty());
    }
}

TEST(DeviceOperationManager, OnlySMARTAnsweringLeavesASMARTOnlyATADisk)
{
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    tree.FTransport = std::make_shared<Transport>();
    // The command 0xB0 succeeds here, while others on this route, such as IDENTIFY (0xEC), fail.
    // That makes SMART the one thing the disk can be recognised by.
    tree.FTransport->FAtaCommand = [](Platform::AtaDriveCommand& command) {
        return command.FCommand == 0xB0 ? ErrorCodes::resOK : ErrorCodes::resIOError;
    };
    DeviceOperationManagerLinux manager(tree.context());
    ASSERT_EQ(manager.open(DrivesTree::node("sda"), false), ErrorCodes::resOK);
    // The device type is dtATA, just as for a disk that answers IDENTIFY. This flag and the access
    // method are what tell the two apart.
    EXPECT_TRUE(manager.FSMARTOnly);
    EXPECT_EQ(manager.FDeviceType, DevOp::dtATA);
    EXPECT_EQ(manager.FAccessMethod, DevOp::amSMART);
}

TEST(DeviceOperationManager, BridgeDeviceNumberFromTheDisksTexts)
{
    KX_REQUIRE_DRIVES();
    // The four texts are what the caller knows about the disk; FNumber is the bridge address they
    // should lead to.
    struct Case
    {
        const char* FWhat;
        std::string FVendor, FModel, FRevision, FSerial;
        int FNumber;
    };
    // Vendor and model are matched together: "KX" and "SLAVE 80" give "KX SLAVE 80", the model
    // read from address 1 of this bridge in a later test. Since the LUN alone leads to 1, the rows
    // that expect 0 can be met only by a text that matched.
    const Case cases[] = {
        {"model", "", "KX MASTER 250", "", "", 0},
        {"vendor and model", "KX", "SLAVE 80", "", "", 1},
        {"revision", "", "", "S2.0", "", 1},
        {"serial", "", "", "", "MSTR0001", 0},
        {"nothing matches: the LUN", "Other", "Disk", "X", "Y", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        DrivesTree tree;
        // A copy of the context, so the texts set here stay within this case. They are filled in
        // before the manager is constructed from it.
        DevOp::DeviceOperationContext context = tree.context();
        context.FVendor = c.FVendor;
        context.FModel = c.FModel;
        context.FRevision = c.FRevision;
        context.FSerial = c.FSerial;
        DeviceOperationManagerLinux manager(context);
        ASSERT_EQ(manager.open(DrivesTree::node("sdc"), false), ErrorCodes::resOK);
        EXPECT_EQ(manager.FDeviceNumber, c.FNumber);
    }
}

TEST(DeviceOperationManager, BridgeAnswersThatCountAsNoData)
{
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    // IDENTIFY data is counted in 16-bit words, word n being bytes 2n and 2n + 1, so word 2 is
    // bytes 4 and 5. The rest of the buffer stays as a real disk gives it, which leaves the empty
    // word as the one reason to reject it.
    std::vector<uint8_t> noWord2 = DriveAnswers::bytes("identify-hdd");
    noWord2[4] = noWord2[5] = 0;  // filled, but word 2 is 0
    // Pass-through commands (0x85) succeed at the transport with the altered data, and other
    // commands get a card reader's INQUIRY. That second answer gives the probe something to settle
    // on after both addresses are rejected.
    tree.FTransport->FScsi = [&](const Platform::ScsiRequest& request, Platform::ScsiAnswer& answer) {
        if (request.FCdb[0] == 0x85)
            return Transport::answering(0, {}, noWord2)(request, answer);
        return Transport::answering(0, {}, DriveAnswers::bytes("inquiry-card-reader"))(request, answer);
    };
    DeviceOperationManagerLinux manager(tree.context());
    ASSERT_EQ(manager.open(DrivesTree::node("sdb"), false), ErrorCodes::resOK);
    EXPECT_EQ(manager.FDeviceType, DevOp::dtSCSI) << "no data at either address: the probe goes on";
    EXPECT_EQ(manager.FDeviceNumber, -1);

    // One drive mirrored at both addresses is device 0.
    DrivesTree mirrored;
    // The same IDENTIFY data comes back whatever the command's device byte says, so address 1
    // looks exactly like address 0.
    mirrored.FTransport->FScsi = Transport::answering(0, {}, DriveAnswers::bytes("identify-hdd"));
    DeviceOperationManagerLinux bridge(mirrored.context());
    ASSERT_EQ(bridge.open(DrivesTree::node("sdb"), false), ErrorCodes::resOK);
    EXPECT_EQ(bridge.FDeviceType, DevOp::dtATAOverSCSI);
    EXPECT_EQ(bridge.FDeviceNumber, 0);
}

TEST(DeviceOperationManager, NvmeAndHalcyronVendorsBehindSCSI)
{
    KX_REQUIRE_DRIVES();
    // Both names are exactly 8 characters, the width of the INQUIRY vendor field; "NVMe" is padded
    // with four spaces.
    for (const char* vendor : {"NVMe    ", "Halcyron"}) {
        SCOPED_TRACE(vendor);
        DrivesTree tree;
        std::vector<uint8_t> inquiry = DriveAnswers::bytes("inquiry-nvme-bridge");
        // The vendor field is bytes 8 to 15 of the INQUIRY data. Copying 8 bytes leaves out the
        // terminating null, which would otherwise overwrite the first byte of the product name.
        std::memcpy(inquiry.data() + 8, vendor, 8);
        // Pass-through has to be refused here. If it were answered, the probe could settle on an
        // ATA bridge and would not get as far as the vendor name.
        tree.FTransport->FScsi = [&](const Platform::ScsiRequest& request, Platform::ScsiAnswer& answer) {
            if (request.FCdb[0] == 0x85)
                return ErrorCodes::resInvalidRequestType;
            return Transport::answering(0, {}, inquiry)(request, answer);
        };
        DeviceOperationManagerLinux manager(tree.context());
        // With the fixture's own answers this node settles as plain SCSI, so the different type
        // below comes from the vendor name.
        ASSERT_EQ(manager.open(DrivesTree::node("sdd"), false), ErrorCodes::resOK);
        EXPECT_EQ(manager.FDeviceType, DevOp::dtNVMEOverSCSI);
        EXPECT_EQ(manager.FAccessMethod, DevOp::amNVMEOverSCSI);
    }
}

TEST(DeviceOperationManager, PresetsSkipTheProbe)
{
    KX_REQUIRE_DRIVES();
    // FPreset is the numeric value of the access method handed to the facade, and FProbed tells
    // whether commands are expected to be sent nonetheless.
    struct Case
    {
        uint32_t FPreset;
        DevOp::EDeviceType FType;
        int FDeviceNumber;
        bool FProbed;
    };
    const Case cases[] = {
        {1, DevOp::dtATA, 0, false},          {3, DevOp::dtSCSI, -1, false},
        {4, DevOp::dtATAOverSCSI, 0, false},  {8, DevOp::dtATAOverSCSI, 0, false},
        {9, DevOp::dtATAOverSCSI, 0, false},  {6, DevOp::dtNVMEOverSCSI, -1, false},
        {7, DevOp::dtAsmediaNVME, -1, false}, {10, DevOp::dtSCSI, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FPreset);
        DrivesTree tree;
        // The node stays the same in all rows. It refuses ATA pass-through, yet preset 1 makes it
        // dtATA without a single command: a preset is taken as given and not checked against the
        // disk.
        DevOp::DeviceOperationManager manager(DrivesTree::node("sdd"), false, DevOp::EAccessMethod(c.FPreset),
                                              tree.context());
        ASSERT_EQ(manager.getPersistentResult(), ErrorCodes::resOK);
        EXPECT_EQ(manager.getDeviceType(), c.FType);
        EXPECT_EQ(tree.FTransport->FCalls.empty(), !c.FProbed);
        // Where the probe did run, as with preset 10, the method it settles on may replace the
        // preset, so the two are not compared.
        if (!c.FProbed) {
            EXPECT_EQ(uint32_t(manager.getAccessMethod()), c.FPreset);
        }
    }
}

// Appends a word for each hook called, so the string shows both which hooks ran and in what order.
// It is never cleared: reusing a command adds to the earlier text, and for that reason the tests
// take a new one per case. The overrides do not call the base class hooks.
class HookRecorder : public DevOp::SCSICommandInquiry
{
public:
    void prepare() override { FHooks += "prepare "; }
    void executionCompleted() override { FHooks += "completed "; }
    void executionFailed() override { FHooks += "failed "; }
    std::string FHooks;
};

TEST(DeviceOperationManager, FacadeRunsTheHooksAroundOneExecution)
{
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    DevOp::DeviceOperationManager manager(DrivesTree::node("sdd"), tree.context());
    ASSERT_EQ(manager.getPersistentResult(), ErrorCodes::resOK);
    HookRecorder answered;
    EXPECT_EQ(manager.performOperation(answered), ErrorCodes::resOK);
    EXPECT_EQ(answered.FHooks, "prepare completed ");
    // The vendor text at byte 8 shows that the reply really landed in the command's buffer, beyond
    // the result code and the hooks.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answered.getData()) + 8, 8), "Generic-");

    // Swaps the handler within the transport the manager already points to, so the open manager
    // sees the new answer at once.
    tree.FTransport->FScsi = [](const Platform::ScsiRequest&, Platform::ScsiAnswer&) { return ErrorCodes::resIOError; };
    HookRecorder refused;
    EXPECT_EQ(manager.performOperation(refused), ErrorCodes::resIOError);
    EXPECT_EQ(refused.FHooks, "prepare failed ");

    // A SCSI CHECK CONDITION is an answer: the sense is in the command.
    tree.FTransport->FScsi = Transport::answering(0x02, DriveAnswers::bytes("sense-fixed-no-medium"));
    DevOp::SCSICommandInquiry noMedium;
    // The result says only that the drive answered. A caller that needs to know whether the
    // command succeeded has to look at the sense as well.
    EXPECT_EQ(manager.performOperation(noMedium), ErrorCodes::resOK);
    // Sense key 2 with ASC 0x3A is "not ready, medium not present" in the SCSI standard, in line
    // with the fixture's name.
    EXPECT_EQ(noMedium.FSense.FKey, 2);
    EXPECT_EQ(noMedium.FSense.ASC, 0x3A);
}

TEST(DeviceOperationManager, AFailedFacadeAnswersItsFailureWithoutHooks)
{
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    KxLogTest::ScopedCapture capture;
    DevOp::DeviceOperationManager manager(DrivesTree::node("absent"), tree.context());
    EXPECT_EQ(manager.getPersistentResult(), ErrorCodes::resNotFound);
    HookRecorder command;
    EXPECT_EQ(manager.performOperation(command), ErrorCodes::resNotFound);
    // Asked twice because the failure is meant to last: the second call neither retries the open
    // nor clears the result.
    EXPECT_EQ(manager.performOperation(command), ErrorCodes::resNotFound);
    EXPECT_EQ(command.FHooks, "");
    EXPECT_TRUE(CapturedLines::contains(capture, "returning persistent result 9 for 1"));
    EXPECT_EQ(manager.getHandle(), -1);
    // The path is null, not an empty string, so it must be checked before a std::string is built
    // from it.
    EXPECT_EQ(manager.getPath(), nullptr);
    EXPECT_FALSE(manager.isSMARTOnly() || manager.isExclusive() || manager.hasReadAccess() ||
                 manager.hasWriteAccess() || manager.hasQueryAccess());
    EXPECT_EQ(manager.getDeviceType(), DevOp::dtUnknown);
    EXPECT_EQ(manager.getAccessMethod(), DevOp::amNone);
    // No operation on a failed facade reaches the transport.
    EXPECT_TRUE(tree.FTransport->FCalls.empty());
}

TEST(DeviceOperationManager, AdoptedDescriptorsStayTheCallers)
{
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    // Opened by the test itself, which therefore also has to close them. Whether they are still
    // open is checked at the end, after both managers are gone.
    const int sda = ::open(DrivesTree::node("sda").c_str(), O_RDONLY | O_CLOEXEC);
    const int vda = ::open(DrivesTree::node("vda").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(sda, 0);
    ASSERT_GE(vda, 0);
    {
        DeviceOperationManagerLinux manager(tree.context());
        ASSERT_EQ(manager.setHandle(DrivesTree::node("sda"), sda, true, false, true, true), ErrorCodes::resOK);
        EXPECT_TRUE(manager.FExclusive);
        EXPECT_EQ(manager.FDeviceType, DevOp::dtATA);
        // Starts after the first setHandle, so the message looked for below can come only from the
        // refused one.
        KxLogTest::ScopedCapture capture;
        // A manager holds one descriptor at a time. The second is refused instead of replacing the
        // first, and the log names the path already held, not the new one.
        EXPECT_EQ(manager.setHandle(DrivesTree::node("vda"), vda, false, false, true, true), ErrorCodes::resBusy);
        EXPECT_TRUE(CapturedLines::contains(capture, "set handle for " + DrivesTree::node("sda")));
        EXPECT_EQ(manager.open(DrivesTree::node("vda"), false), ErrorCodes::resBusy);
        // Neither refused call disturbed the descriptor that was adopted first.
        EXPECT_EQ(manager.getHandle(), sda);
    }
    {
        // A descriptor whose type cannot be settled is dropped, not closed.
        DevOp::DeviceOperationManager manager(DrivesTree::node("vda"), vda, false, false, true, true, tree.context());
        EXPECT_EQ(manager.getPersistentResult(), ErrorCodes::resNotSupported);
    }
    // F_GETFD fails with -1 on a closed descriptor, so any other answer proves that the
    // destructors left it open.
    EXPECT_NE(::fcntl(sda, F_GETFD), -1);
    EXPECT_NE(::fcntl(vda, F_GETFD), -1);
    ::close(sda);
    ::close(vda);
}

TEST(DeviceOperationManager, ATACommandsFollowTheSettledRoute)
{
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    // The two-drive bridge: IDENTIFY goes to the drive the probe settled on (the slave).
    DevOp::DeviceOperationManager bridge(DrivesTree::node("sdc"), tree.context());
    ASSERT_EQ(bridge.getPersistentResult(), ErrorCodes::resOK);
    // Drops the probe's own commands, so that the counts below cover the operation alone.
    tree.FTransport->FCalls.clear();
    DevOp::ATACommandIdentifyDevice identify;
    ASSERT_EQ(bridge.performOperation(identify), ErrorCodes::resOK);
    ASSERT_EQ(tree.FTransport->FCalls.size(), 1u);
    // Byte 13 carries the bridge address, as in the probe commands; 0x10 is the slave.
    EXPECT_EQ(tree.FTransport->FCalls[0].FCdb[13], 0x10);
    // Byte 54 is word 27 of the IDENTIFY data, where the model text begins. The field is 40 bytes
    // long, and the first 20 are enough for this name.
    EXPECT_EQ(DevOp::identifyString(identify.getBuffer() + 54, 20), "KX SLAVE 80");

    // The SATA disk: pass-through refused (as a controller without SAT does), HDIO answers, and
    // every later command goes there directly.
    DevOp::DeviceOperationManager sata(DrivesTree::node("sda"), tree.context());
    ASSERT_EQ(sata.getPersistentResult(), ErrorCodes::resOK);
    // Set after the facade has opened, so the disk has already settled on pass-through and the
    // refusal meets it in the middle of its work.
    tree.FTransport->FScsi = [](const Platform::ScsiRequest&, Platform::ScsiAnswer&) {
        return ErrorCodes::resInvalidRequestType;
    };
    tree.FTransport->FCalls.clear();
    // The first round takes two calls, the refused pass-through and then HDIO; the second goes
    // straight to HDIO and takes one. That makes the 3 calls expected below.
    for (int i = 0; i < 2; ++i) {
        DevOp::ATACommandIdentifyDevice command;
        ASSERT_EQ(sata.performOperation(command), ErrorCodes::resOK);
        EXPECT_EQ(DevOp::identifyString(command.getBuffer() + 54, 20), "KXD HD1000-08WN4A0");
        EXPECT_EQ(command.getReturnedStatus(), 0x50);
    }
    ASSERT_EQ(tree.FTransport->FCalls.size(), 3u);
    EXPECT_EQ(tree.FTransport->FCalls[0].FRoute, Transport::routeScsi);
    EXPECT_EQ(tree.FTransport->FCalls[1].FRoute, Transport::routeAtaCommand);
    // For the HDIO route the record holds the four bytes of that interface in FCdb, not a SCSI
    // command block.
    EXPECT_EQ(tree.FTransport->FCalls[1].FCdb, (std::vector<uint8_t>{0xEC, 1, 0, 1}));
    EXPECT_EQ(tree.FTransport->FCalls[2].FRoute, Transport::routeAtaCommand);

}

TEST(DeviceOperationManager, IndirectRouteLimits)
{
    // HDIO carries neither 48-bit commands nor data to the drive, and a drive's ATA error is an
    // answer, not a failed route.
    KX_REQUIRE_DRIVES();
    DrivesTree tree;
    DeviceOperationManagerLinux manager(tree.context());
    ASSERT_EQ(manager.open(DrivesTree::node("sda"), false), ErrorCodes::resOK);
    tree.FTransport->FCalls.clear();
    // Lets the 48-bit flag and the data direction be chosen separately, so each limit of the route
    // can be tested by itself.
    struct Write48 : DevOp::ATACommand
    {
        Write48(bool is48, DevOp::EDataDirection direction) : ATACommand(DevOp::EATACommandCode(0x35), true, direction, is48, true)
        {
            // Gives the command a buffer of one sector, so that a missing buffer cannot be the
            // reason for a refusal.
            setBufferSectors(1);
        }
        bool isSafeCommand() const override { return false; }
    };
    // Each command breaks one limit: the first is 48-bit but reads, the second writes but is not
    // 48-bit.
    Write48 wide(true, DevOp::EDataDirection::FromDevice), toDevice(false, DevOp::EDataDirection::ToDevice);
    EXPECT_EQ(manager.executeATACommandIndirect(wide), ErrorCodes::resNotSupported);
    EXPECT_EQ(manager.executeATACommandIndirect(toDevice), ErrorCodes::resNotSupported);
    EXPECT_TRUE(tree.FTransport->FCalls.empty());

    // Fills in the status and error registers and still returns a failure. The registers are what
    // mark this as the drive's answer: 0x51 has bit 0, the ATA error bit, set.
    tree.FTransport->FAtaCommand = [](Platform::AtaDriveCommand& command) {
        command.FStatus = 0x51;
        command.FError = 0x04;
        return ErrorCodes::resIOError;  // the kernel's answer to an aborted command
    };
    DevOp::ATACommandIdentifyDevice aborted;
    // The result is success although the drive aborted the command, so callers have to ask
    // hasError() too.
    EXPECT_EQ(manager.executeATACommandIndirect(aborted), ErrorCodes::resOK);
    EXPECT_TRUE(aborted.hasError());
    EXPECT_EQ(aborted.getReturnedError(), 0x04);

    // A data command whose buffer could not be had is refused before any transfer.
    DevOp::ATACommandIdentifyDevice noBuffer;
    noBuffer.setBufferSectors(0);
    tree.FTransport->FCalls.clear();
    EXPECT_EQ(manager.performATACommand(noBuffer), ErrorCodes::resInvalidParameter);
    // The same command without a buffer gets a different result here, which shows that the device
    // number is checked before the buffer.
    EXPECT_EQ(manager.performATAOverSCSI(noBuffer), ErrorCodes::resInvalidConfiguration)
        << "no device number settled on a SATA disk";
    EXPECT_TRUE(tree.FTransport->FCalls.empty());
}

}  // namespace
