/*
 * Opens or borrows a block device node, finds out from sysfs and trial commands which route the
 * drive answers on, and then sends ATA and SCSI operations along it. open() and setHandle() both
 * end in determineDeviceType(), which settles partitions and virtual devices and leaves the rest
 * to probePhysicalDevice(). The probe stores device type, access method and device number, and
 * perform() reads the type to choose a route, so it belongs after a successful open. Results have
 * two layers: the returned code tells whether the command got through, while the ATA registers or
 * SCSI sense kept in the command tell what the drive made of it.
 */
#include "linux/DeviceOperationManagerLinux.h"

#include "DevOp/ATAPassThrough.h"
#include "Log/KeyValue.h"
#include "Log/Log.h"
#include "Platform/Errno.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace DevOp
{
namespace
{

using ErrorCodes::EResult;

// The two SMART values are subcommands: they travel in the feature register, with acSMART in the
// command register.
constexpr uint8_t kSMARTEnable = 0xD8;
constexpr uint8_t kSMARTReturnStatus = 0xDA;
constexpr uint8_t kNVMEIdentify = 0x06;
constexpr uint32_t kNVMEIdentifyController = 1;
// Just long enough to reach the two marker bytes at offsets 36 and 37 that
// testAsmediaNVMEOverSCSI() compares.
constexpr uint16_t kInquiryAsmediaLength = 38;

// What a probe logs when the route answered without what it looks for.
constexpr DeviceOperationManagerLinux::ProbeMiss kNoData = {"Probe NoData: ", " succeeded, but no data returned"};
constexpr DeviceOperationManagerLinux::ProbeMiss kNoMarker = {
    "Probe Fail: ", " succeeded but response didn't contain expected marker"};

// Checked before a request is built, so that a null pointer does not go to the transport as a data
// buffer. A command that moves no data passes without one.
bool dataCommandWithoutBuffer(const ATACommand& command)
{
    return command.FDataDirection != EDataDirection::None && command.getBuffer() == nullptr;
}

// Joins bytes 4 and 5, low byte first: 0x37 and 0xC8 give 0xC837. The probes take a zero here as
// an answer without data.
uint16_t identifyWord2(const uint8_t* data)
{
    return static_cast<uint16_t>(data[4] | data[5] << 8);
}

// An IDENTIFY text field for comparison: bytes of each word swapped, a NUL read as a space.
std::string identifyField(const uint8_t* data, size_t offset, size_t words)
{
    // Offset 54 with 20 words reads bytes 55, 54, 57, 56 and so on up to 93, 92. Stored bytes
    // "BADC" thus become "ABCD", and the trim drops the padding so the text can be compared with
    // the trimmed texts of the context.
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        for (size_t byte : {offset + 2 * i + 1, offset + 2 * i})
            text.push_back(data[byte] == 0 ? ' ' : static_cast<char>(data[byte]));
    }
    return Utils::trim(text);
}

// "H:C:T:L": four decimal numbers, the last the LUN.
int lunOfAddress(const std::string& address)
{
    // "2:0:1:3" splits into four parts and gives 3. A name without colons, such as "nvme0", stays
    // one part and gives -1, which callers read as "not a SCSI address".
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t colon = address.find(':', begin);
        parts.push_back(address.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
        if (colon == std::string::npos)
            break;
        // An address ending in a colon still yields one more, empty part, which the check below
        // refuses.
        begin = colon + 1;
    }
    if (parts.size() != 4)
        return -1;
    // Nine digits at most keep the number within an int: 999999999 fits, while a ten-digit text
    // could make std::stoi throw.
    for (const std::string& part : parts)
        if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), ::isdigit))
            return -1;
    return std::stoi(parts[3]);
}

}  // namespace

// Results that mean this way of sending is not available here, as opposed to a command that went
// wrong. Most callers use it to lower the log level to debug, since trying routes that do not
// exist is a normal part of probing.
bool routeAbsent(EResult result)
{
    return result == ErrorCodes::resNotSupported || result == ErrorCodes::resInvalidRequestType ||
           result == ErrorCodes::resAccessDenied;
}

// Looks for a whole path component made of "ata" and at least one digit, as in
// ".../ata1/host0/...". "ata" alone or "ata1x" does not count. The ATA PASS-THROUGH and HDIO
// routes are tried only when this holds, because such a component shows that the kernel's own ATA
// layer drives the disk.
bool isKernelATAPath(const std::string& devPath)
{
    size_t begin = 0;
    while (begin < devPath.size()) {
        size_t end = devPath.find('/', begin);
        if (end == std::string::npos)
            end = devPath.size();
        const std::string_view part(devPath.data() + begin, end - begin);
        if (part.size() > 3 && part.substr(0, 3) == "ata" &&
            std::all_of(part.begin() + 3, part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
        begin = end + 1;
    }
    return false;
}

// Carries no data, so the result is the whole answer.
EResult hdioEnableSMART(Platform::DriveCommandTransport& transport, int descriptor)
{
    Platform::AtaDriveCommand command;
    command.FCommand = acSMART;
    command.FFeature = kSMARTEnable;
    return transport.ataCommand(descriptor, command);
}

// 0x4F and 0xC2 are the signature that ATA requires in LBA mid and high for SMART commands. The
// registers the drive sends back are not read here, so resOK tells that the command was accepted
// and nothing about the drive's health.
EResult hdioSMARTReturnStatus(Platform::DriveCommandTransport& transport, int descriptor)
{
    Platform::AtaDriveTask task;
    task.FRegisters = {acSMART, kSMARTReturnStatus, 0, 0, 0x4F, 0xC2, 0};
    return transport.ataTask(descriptor, task);
}

// The sector count of 1 announces one sector of input, so the caller's span has to hold
// ATACommand::kSectorBytes.
EResult hdioIdentify(Platform::DriveCommandTransport& transport, int descriptor, std::span<uint8_t> data)
{
    Platform::AtaDriveCommand command;
    command.FCommand = acIdentifyDevice;
    command.FSectorNumber = 1;
    command.FSectorCount = 1;
    command.FData = data;
    return transport.ataCommand(descriptor, command);
}

// The value 1 in CDW10 selects the controller structure, which is 4096 bytes long; the caller's
// span must have room for it.
EResult nvmeIdentifyController(Platform::DriveCommandTransport& transport, int descriptor, std::span<uint8_t> data)
{
    Platform::NvmeAdminCommand command;
    command.FOpcode = kNVMEIdentify;
    command.FCdw10 = kNVMEIdentifyController;
    command.FData = data;
    return transport.nvmeAdmin(descriptor, command);
}

// Sysfs tree and transport come from the context when it supplies them; otherwise this object
// makes and owns its own. Supplied ones are merely borrowed through raw pointers and must outlive
// this object.
DeviceOperationManagerLinux::DeviceOperationManagerLinux(const DeviceOperationContext& context)
    : FDevPath(context.FDevPath), FContext(context)
{
    if (context.FSysfs == nullptr)
        FOwnSysfs = std::make_unique<Platform::SysfsTree>();
    FSysfs = context.FSysfs != nullptr ? context.FSysfs : FOwnSysfs.get();
    if (context.FTransport == nullptr)
        FOwnTransport = Platform::makeSystemDriveCommandTransport();
    FTransport = context.FTransport != nullptr ? context.FTransport : FOwnTransport.get();
}

// A descriptor received through setHandle() belongs to the caller and stays open.
DeviceOperationManagerLinux::~DeviceOperationManagerLinux()
{
    if (FOwnsHandle && FHandle >= 0)
        ::close(FHandle);
}

void DeviceOperationManagerLinux::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Path", FPath);
    describer.field("FExclusive", FExclusive);
    describer.field("FWriteAccess", FWriteAccess);
    describer.field("FReadAccess", FReadAccess);
    describer.field("FQueryAccess", FQueryAccess);
    describer.field("FDeviceType", uint32_t(FDeviceType));
    describer.field("FAccessMethod", uint32_t(FAccessMethod));
}

// With wantExclusive the exclusive attempt comes first and a shared one follows if it fails, so
// success does not promise exclusive access: FExclusive tells which attempt won. If both fail,
// FHandle is untouched and FLastError holds the errno of the last attempt.
bool DeviceOperationManagerLinux::tryOpen(const std::string& path, bool wantExclusive)
{
    // Read-only in every attempt: nothing this manager sends writes, and a node closed after
    // being open for writing makes udev announce a change.
    struct Attempt
    {
        int FFlags;
        const char* FText;
    };
    // O_EXCL without O_CREAT asks Linux for an exclusive claim on a block device, which is refused
    // while, for example, a mounted file system holds it.
    const Attempt attempts[] = {{O_RDONLY | O_EXCL, "open R EXCL "}, {O_RDONLY, "open R "}};
    FLastError = 0;
    for (const Attempt& attempt : attempts) {
        const bool exclusive = (attempt.FFlags & O_EXCL) != 0;
        if (exclusive && !wantExclusive)
            continue;
        // O_NONBLOCK lets the open succeed on a removable drive without a medium, and O_CLOEXEC
        // keeps the descriptor out of programs started by this process.
        const int handle = ::open(path.c_str(), attempt.FFlags | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0) {
            // Saved before logging, since the log call may change errno.
            FLastError = errno;
            KX_LOG_THIS(Log::llDebug) << "Failed: " << attempt.FText << path << ": " << FLastError;
            continue;
        }
        FHandle = handle;
        FExclusive = exclusive;
        FWriteAccess = false;
        FReadAccess = true;
        FQueryAccess = true;
        KX_LOG_THIS(Log::llDebug) << "OK: " << attempt.FText << path;
        return true;
    }
    return false;
}

// Opens the node and then identifies the device. A device on which no route answers counts as a
// failed open, and the descriptor is closed again before returning.
EResult DeviceOperationManagerLinux::open(const std::string& path, bool wantExclusive)
{
    KX_LOG_THIS(Log::llDebug) << Log::kv("Path", path) << Log::kv("WantExclusive", wantExclusive);
    // Replacing a held descriptor would leak it, so a second open is refused and the first stays
    // in use.
    if (FHandle >= 0) {
        KX_LOG_THIS(Log::llError) << "Already have a handle when attempting to open " << path;
        return ErrorCodes::resBusy;
    }
    FPath = path;
    if (!tryOpen(path, wantExclusive)) {
        KX_LOG_THIS(Log::llDebug) << "Failed to open " << path << ": " << FLastError;
        return Platform::resultFromErrno(FLastError);
    }
    const EResult result = determineDeviceType();
    if (result != ErrorCodes::resOK) {
        // Loop devices, virtio disks and the like end here in normal use, so they get a debug
        // line; other failures are worth a warning.
        if (routeAbsent(result))
            KX_LOG_THIS(Log::llDebug) << "No drive commands for " << path;
        else
            KX_LOG_THIS(Log::llWarning) << "Failed to determine device type for " << path << ": " << int(result);
        ::close(FHandle);
        // Without this reset a closed descriptor number would still look like an open one to the
        // check at the top and to the destructor.
        FHandle = -1;
        return result;
    }
    // Set only after identification has succeeded; until then this method closes the descriptor
    // itself.
    FOwnsHandle = true;
    FLastError = 0;
    KX_LOG_THIS(Log::llDebug) << "Opened " << path << " DeviceType " << uint32_t(FDeviceType);
    return ErrorCodes::resOK;
}

// Works on a descriptor the caller has already opened. The access flags are recorded as given and
// not compared with the descriptor, and the caller must keep it open for as long as this object
// uses it.
EResult DeviceOperationManagerLinux::setHandle(const std::string& path, int handle, bool isExclusive, bool write,
                                               bool read, bool query)
{
    KX_LOG_THIS(Log::llDebug) << Log::kv("Path", path) << Log::kv("IsExclusive", isExclusive)
                              << Log::kv("Write", write) << Log::kv("Read", read) << Log::kv("Query", query);
    if (FHandle >= 0) {
        KX_LOG_THIS(Log::llError) << "Already have a handle when attempting to set handle for " << FPath;
        return ErrorCodes::resBusy;
    }
    FPath = path;
    FHandle = handle;
    FExclusive = isExclusive;
    FWriteAccess = write;
    FReadAccess = read;
    FQueryAccess = query;
    FOwnsHandle = false;
    const EResult result = determineDeviceType();
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "Could not determine device type in setHandle for " << path;
        FHandle = -1;  // the caller's: never closed here
        return result;
    }
    KX_LOG_THIS(Log::llDebug) << "setHandle for " << path << " succeeded, DeviceType " << uint32_t(FDeviceType);
    return ErrorCodes::resOK;
}

// Finds the sysfs directory of the device, then sorts by what it shows: a partition becomes a
// volume with no probe, an NVMe node or a SCSI disk is probed, and anything else gets
// resNotSupported. It needs FHandle and FPath to be set already.
EResult DeviceOperationManagerLinux::determineDeviceType()
{
    const Platform::SysfsTree& sysfs = *FSysfs;
    // A path given in the context wins. Otherwise the device number is used, for example 8:16
    // looked up as "/dev/block/8:16" inside sysfs, which works whatever the node is called.
    if (FDevPath.empty()) {
        struct stat status{};
        if (::fstat(FHandle, &status) == 0 && S_ISBLK(status.st_mode))
            FDevPath = sysfs.linkTarget("/dev/block", std::to_string(major(status.st_rdev)) + ":" +
                                                          std::to_string(minor(status.st_rdev)));
        // Falls back to the last part of the path: "/dev/sdb" is looked up as "/class/block/sdb".
        if (FDevPath.empty())
            FDevPath = sysfs.linkTarget("/class/block", Platform::SysfsTree::baseName(FPath));
    }
    if (FDevPath.empty()) {
        KX_LOG_THIS(Log::llDebug) << "No sysfs device for " << FPath;
        return ErrorCodes::resNotSupported;
    }
    // The kernel gives this attribute to partitions, not to whole disks. Drive commands are meant
    // for the whole disk, so no route is probed.
    if (sysfs.attribute(FDevPath, "partition", 64)) {
        KX_LOG_THIS(Log::llDebug) << "DeviceType Volume";
        FDeviceType = dtVolume;
        return ErrorCodes::resOK;
    }
    FKernelATA = isKernelATAPath(FDevPath);
    // The link from the block device to the device behind it; virtual devices have none, and the
    // string is then empty.
    const std::string device = sysfs.linkTarget(FDevPath, "device");
    // Two signs are accepted: the parent directory is called "nvme", or the device's subsystem
    // link leads to "nvme".
    FNVMENode = !device.empty() && (Platform::SysfsTree::baseName(Platform::SysfsTree::parentPath(device)) == "nvme" ||
                                    sysfs.linkName(device, "subsystem") == "nvme");
    if (!FNVMENode) {
        // A SCSI device is known by its H:C:T:L directory name. Its type number is read only then,
        // so a "type" attribute of some other kind of device is not mistaken for a SCSI type.
        const bool scsi = !device.empty() && lunOfAddress(Platform::SysfsTree::baseName(device)) >= 0;
        const std::optional<uint64_t> type = scsi ? sysfs.numberAttribute(device, "type") : std::nullopt;
        if (!type) {
            // loop, virtio, mmc, nbd, zram, md, dm: the block layer is all there is.
            const std::string driver = device.empty() ? std::string("virtual") : sysfs.linkName(device, "driver");
            KX_LOG_THIS(Log::llDebug) << "No drive-command path for " << FPath << " (" << driver << ")";
            return ErrorCodes::resNotSupported;
        }
        // Disks, optical memory (MO) and reduced-block-command disks take commands.
        if (*type != 0 && *type != 7 && *type != 14) {
            // A CD or DVD drive, SCSI type 5, ends here. Since routeAbsent() does not include this
            // result, open() reports it as a warning.
            KX_LOG_THIS(Log::llWarning) << "Unhandled DeviceType " << *type;
            return ErrorCodes::resInternalError;
        }
    }
    if (probePhysicalDevice())
        return ErrorCodes::resOK;
    return ErrorCodes::resNotSupported;
}

// The casts rely on getOperationType() matching the real class of the operation. An ATA command is
// wrapped in SCSI only if the probe or a preset chose dtATAOverSCSI; any other device type sends
// it through performATACommand().
EResult DeviceOperationManagerLinux::perform(Operation& operation)
{
    switch (operation.getOperationType()) {
    case otATACommand: {
        auto& command = static_cast<ATACommand&>(operation);
        if (FDeviceType == dtATAOverSCSI)
            return FUsePseudoATAPassThrough ? performATAOverSCSI_CC(command) : performATAOverSCSI(command);
        return performATACommand(command);
    }
    case otSCSICommand: return performSCSICommand(static_cast<SCSICommand&>(operation));
    }
    return ErrorCodes::resNotImplemented;
}

// FATAPassThroughMode remembers the ATA route: -1 is undecided, 0 is SG_IO pass-through and 1 is
// HDIO. With any other value nothing is sent and resInternalError comes back.
EResult DeviceOperationManagerLinux::performATACommand(ATACommand& command)
{
    EResult result = ErrorCodes::resInternalError;
    switch (FATAPassThroughMode) {
    // The first command decides for those that follow. If the direct route answers
    // resInvalidParameter or resInvalidRequestType, the same command is sent again by HDIO and
    // mode 1 stays, whatever HDIO returns. Any other direct result, failures included, settles on
    // mode 0.
    case -1:
        result = executeATACommandDirect(command);
        if (result == ErrorCodes::resInvalidParameter || result == ErrorCodes::resInvalidRequestType) {
            result = executeATACommandIndirect(command);
            FATAPassThroughMode = 1;
        } else {
            FATAPassThroughMode = 0;
        }
        break;
    case 0: result = executeATACommandDirect(command); break;
    case 1: result = executeATACommandIndirect(command); break;
    default: break;
    }
    KX_LOG_THIS(Log::llDebug) << "ATA " << command << " on " << FPath << " returned " << int(result) << " Status 0x"
                              << std::hex << int(command.getReturnedStatus()) << " Error 0x"
                              << int(command.getReturnedError()) << std::dec;
    return result;
}

// Sends the command as a 16-byte ATA PASS-THROUGH through SG_IO. The returned registers are copied
// into the command only on success, so after a failure they must not be read as the drive's
// answer.
EResult DeviceOperationManagerLinux::executeATACommandDirect(ATACommand& command)
{
    // Behind a USB bridge or another non-ATA path nothing is sent, and the probe moves on to the
    // wrapped routes.
    if (!FKernelATA)
        return ErrorCodes::resNotSupported;
    if (dataCommandWithoutBuffer(command))
        return ErrorCodes::resInvalidParameter;
    ATAPassThroughRequest request = passThroughRequest(command, {command.getBuffer(), command.getBufferLength()});
    request.FCheckCondition = true;  // the registers come back in the ATA Status Return
    const EResult result = runATAPassThrough16(*FTransport, FHandle, request);
    if (result == ErrorCodes::resOK) {
        takeReturnedRegisters(command, request);
    } else {
        KX_LOG_THIS(routeAbsent(result) ? Log::llDebug : Log::llWarning)
            << "SG_IO ATA PASS-THROUGH failed for " << command << ": " << int(result);
    }
    return result;
}

EResult DeviceOperationManagerLinux::executeATACommandIndirect(ATACommand& command)
{
    // HDIO_DRIVE_CMD carries 28-bit registers and reads data only.
    if (!FKernelATA || command.F48Bit || command.FDataDirection == EDataDirection::ToDevice)
        return ErrorCodes::resNotSupported;
    // The count travels in one byte: 256 sectors would be cut to 0.
    if (dataCommandWithoutBuffer(command) || command.getBufferSectors() > 255)
        return ErrorCodes::resInvalidParameter;
    Platform::AtaDriveCommand request;
    request.FCommand = command.FInput[ATACommand::regCommand];
    request.FFeature = command.FInput[ATACommand::regFeatures];
    // The kernel puts this byte into LBA low for SMART and into the sector count otherwise.
    request.FSectorNumber = command.FInput[command.FCommandCode == acSMART ? ATACommand::regLBALow
                                                                            : ATACommand::regSectorCount];
    // For one 512-byte sector the count is 1. A command without data leaves both fields at their
    // defaults.
    if (command.FDataDirection == EDataDirection::FromDevice) {
        request.FSectorCount = static_cast<uint8_t>(command.getBufferSectors());
        request.FData = {command.getBuffer(), command.getBufferLength()};
    }
    EResult result = FTransport->ataCommand(FHandle, request);
    // Copied before the result is judged, so the registers are there even when the call failed. A
    // status of 0x51 has bit 0 set, which turns resIOError into resOK below; callers therefore
    // have to look at the returned status as well as the result.
    command.FReturned[ATACommand::retStatus] = request.FStatus;
    command.FReturned[ATACommand::retError] = request.FError;
    // A command the drive aborted reached it: the registers say why.
    if (result == ErrorCodes::resIOError && (request.FStatus & 0x01) != 0)
        result = ErrorCodes::resOK;
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(routeAbsent(result) ? Log::llDebug : Log::llWarning)
            << "HDIO_DRIVE_CMD failed for " << command << ": " << int(result);
    }
    return result;
}

// Wraps the command for a bridge that must be told which of two drives to address, and refuses to
// send while that is unknown.
EResult DeviceOperationManagerLinux::performATAOverSCSI(ATACommand& command)
{
    // -1 stands for no known device number. A choice already made in the command is kept, which
    // lets testATAOverSCSI() ask both addresses in turn. The number is written into the caller's
    // command: 0 becomes master, anything else slave.
    if (FDeviceNumber != -1 && command.FMasterSlave == amsUndefined) {
        KX_LOG_THIS(Log::llDebug) << "Using preset DN " << FDeviceNumber << " for " << command;
        command.setMasterSlave(FDeviceNumber != 0 ? amsSlave : amsMaster);
    }
    if (command.FMasterSlave == amsUndefined) {
        KX_LOG_THIS(Log::llDebug) << "MS undefined for " << command;
        return ErrorCodes::resInvalidConfiguration;
    }
    SCSICommandATAPassThrough wrapper(command);
    return performWrapped(wrapper, command, "ATA over SCSI ");
}

// This wrapper is sent without a master or slave choice, so FDeviceNumber plays no part.
EResult DeviceOperationManagerLinux::performATAOverSCSI_CC(ATACommand& command)
{
    SCSICommandATAPassThroughCC wrapper(command);
    return performWrapped(wrapper, command, "ATA over SCSI CC ");
}

// Shared ending of both wrapped routes. The buffer check looks at the inner ATA command, because
// that is where the data belongs.
EResult DeviceOperationManagerLinux::performWrapped(SCSICommand& wrapper, const ATACommand& command, const char* route)
{
    if (dataCommandWithoutBuffer(command))
        return ErrorCodes::resInvalidParameter;
    // Has to come before sending, since performSCSICommand() takes CDB, direction and buffer from
    // the wrapper. One of the two completion calls follows, depending on whether SG_IO delivered
    // the command.
    wrapper.prepare();
    const EResult result = performSCSICommand(wrapper);
    if (result == ErrorCodes::resOK)
        wrapper.executionCompleted();
    else
        wrapper.executionFailed();
    KX_LOG_THIS(Log::llDebug) << route << command << " on " << FPath << " returned " << int(result);
    return result;
}

// The last step of all SCSI and wrapped ATA commands. resOK means that the request was delivered
// and answered; a drive that refuses it still gives resOK, with the reason in FSense.
EResult DeviceOperationManagerLinux::performSCSICommand(SCSICommand& command)
{
    const size_t cdbLength = command.cdbLength();
    if (cdbLength == 0 || cdbLength > 16)
        return ErrorCodes::resInvalidParameter;  // SG_IO takes 6 to 16 bytes
    Platform::ScsiRequest request;
    request.FCdb = {command.FCDB.data(), cdbLength};
    request.FDirection = toDriveDirection(command.FDataDirection);
    // Without a data direction the buffer fields stay empty, whatever buffer the command may hold.
    if (command.FDataDirection != EDataDirection::None)
        request.FData = {command.getData(), command.getDataLength()};
    // FTimeout counts seconds: the 1 set in testATAOverSCSI() becomes 1000 ms.
    request.FTimeoutMs = command.FTimeout * 1000;
    KX_LOG_THIS(Log::llDebug) << "Attempting SG_IO on " << FPath << " for " << command;
    Platform::ScsiAnswer answer;
    const EResult result = FTransport->scsi(FHandle, request, answer);
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(routeAbsent(result) ? Log::llDebug : Log::llWarning)
            << "SG_IO failed for " << command << ": " << int(result);
        return result;
    }
    command.FSense = SCSISense(answer.FStatus, answer.FSense.data(), answer.FSenseLength);
    KX_LOG_THIS(Log::llDebug) << "SCSI " << command << " on " << FPath << " returned 0 Sense " << command.FSense;
    return ErrorCodes::resOK;
}

// Chooses the route for all later commands, either from the preset or by trying routes until one
// answers. False means that none did, and open() then fails.
bool DeviceOperationManagerLinux::probePhysicalDevice()
{
    // A preset route: no probe. 8 and 9 are accepted as ATA over SCSI.
    switch (uint32_t(FPresetAccessMethod)) {
    // Where the route carries ATA commands the device number is set to 0 too, so a preset ATA over
    // SCSI route addresses the master.
    case amATADirect:
    case amATAIndirect: FDeviceType = dtATA; FDeviceNumber = 0; break;
    case amSCSI: FDeviceType = dtSCSI; break;
    case amATAOverSCSI:
    case 8:
    case 9: FDeviceType = dtATAOverSCSI; FDeviceNumber = 0; break;
    case amNVMEStorageQuery: FDeviceType = dtNVMEStorage; break;
    case amNVMEOverSCSI: FDeviceType = dtNVMEOverSCSI; break;
    case amAsmediaNVMEOverSCSI: FDeviceType = dtAsmediaNVME; break;
    default: break;
    }
    // A preset outside this range is ignored and the probe below runs instead.
    if (FPresetAccessMethod >= amATADirect && FPresetAccessMethod <= EAccessMethod(9)) {
        FAccessMethod = FPresetAccessMethod;
        return true;
    }

    KX_LOG_THIS(Log::llDebug) << "=======================";
    KX_LOG_THIS(Log::llDebug) << "==== Starting probe of " << FPath;
    // One line of the probe table: the test to run, and the method and type to record if it
    // succeeds.
    struct Route
    {
        bool (DeviceOperationManagerLinux::*FProbe)();
        EAccessMethod FMethod;
        EDeviceType FType;
    };
    // The order matters, because the first success ends the search. testSCSI() accepts any
    // answered INQUIRY without looking at its content; placed earlier, it would claim bridged ATA
    // and NVMe drives before their own tests could run.
    static constexpr Route kRoutes[] = {
        {&DeviceOperationManagerLinux::testATADirect, amATADirect, dtATA},
        {&DeviceOperationManagerLinux::testATAIndirect, amATAIndirect, dtATA},
        {&DeviceOperationManagerLinux::testATAOverSCSI, amATAOverSCSI, dtATAOverSCSI},
        {&DeviceOperationManagerLinux::testAsmediaNVMEOverSCSI, amAsmediaNVMEOverSCSI, dtAsmediaNVME},
        {&DeviceOperationManagerLinux::testNVMEOverSCSI, amNVMEOverSCSI, dtNVMEOverSCSI},
        {&DeviceOperationManagerLinux::testNVMEStorageQuery, amNVMEStorageQuery, dtNVMEStorage},
        {&DeviceOperationManagerLinux::testSMARTIdentify, amSMART, dtATA},
        {&DeviceOperationManagerLinux::testSMARTStatus, amSMART, dtATA},
        {&DeviceOperationManagerLinux::testSCSI, amSCSI, dtSCSI},
    };
    // These values remain if no route answers; dtUnknown is what makes the method return false.
    FAccessMethod = amSMART;
    FDeviceType = dtUnknown;
    for (const Route& route : kRoutes) {
        if ((this->*route.FProbe)()) {
            FAccessMethod = route.FMethod;
            FDeviceType = route.FType;
            // True for the two SMART tests alone, since only their table lines carry amSMART.
            FSMARTOnly = route.FMethod == amSMART;
            break;
        }
    }
    KX_LOG_THIS(Log::llDebug) << "==== Completed probe of " << FPath << " - Device type " << uint32_t(FDeviceType)
                              << " Access method " << uint32_t(FAccessMethod);
    KX_LOG_THIS(Log::llDebug) << "=======================";
    return FDeviceType != dtUnknown;
}

// Runs one trial command and logs how it went. The check runs only after the command succeeded, so
// it may read the returned data; the miss texts are used when it says no.
bool DeviceOperationManagerLinux::probeRoute(const char* name, const IOCTLOperation& command, const char* which,
                                             const std::function<EResult()>& execute,
                                             const std::function<bool()>& check, ProbeMiss miss)
{
    KX_LOG_THIS(Log::llDebug) << "Probe: " << name << command << " on " << FPath << which;
    const EResult result = execute();
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "Probe Fail: " << name << command << " on " << FPath << which << " failed: "
                                  << int(result);
        return false;
    }
    // An empty check means that a successful command is proof enough.
    if (check && !check()) {
        KX_LOG_THIS(Log::llDebug) << miss.FPrefix << name << command << " on " << FPath << which << miss.FSuffix;
        return false;
    }
    KX_LOG_THIS(Log::llDebug) << "Probe OK: " << name << command << " on " << FPath << which << " succeeded";
    return true;
}

bool DeviceOperationManagerLinux::testATADirect()
{
    ATACommandIdentifyDevice command;
    return probeRoute("ATA direct ", command, "", [&] { return executeATACommandDirect(command); });
}

bool DeviceOperationManagerLinux::testATAIndirect()
{
    ATACommandIdentifyDevice command;
    return probeRoute("ATA indirect ", command, "", [&] { return executeATACommandIndirect(command); });
}

// Asks for IDENTIFY at both addresses, as a bridge may hold two drives or let one drive answer
// twice. On success FDeviceNumber tells which address belongs to this disk.
bool DeviceOperationManagerLinux::testATAOverSCSI()
{
    std::array<uint8_t, ATACommand::kSectorBytes> answers[2]{};
    bool answered[2] = {false, false};
    for (int slave = 0; slave < 2; ++slave) {
        ATACommandIdentifyDevice command;
        // One second is enough for a trial, and an address with no drive behind it then holds up
        // the probe only briefly.
        command.FTimeout = 1;
        command.setMasterSlave(slave != 0 ? amsSlave : amsMaster);
        answered[slave] = probeRoute(
            "ATA over SCSI ", command, slave != 0 ? " (slave)" : " (master)",
            [&] { return performATAOverSCSI(command); },
            [&] {
                // The command and its buffer end with this loop turn, but the two answers are
                // compared after the loop.
                std::copy_n(command.getBuffer(), answers[slave].size(), answers[slave].begin());
                return identifyWord2(answers[slave].data()) != 0;
            },
            kNoData);
    }
    // Exactly one address answered. With only the slave answering, answered[0] is false and the
    // number becomes 1.
    if (answered[0] != answered[1]) {
        FDeviceNumber = answered[0] ? 0 : 1;
        return true;
    }
    // Both flags are equal at this point, so the first one speaks for both.
    if (!answered[0])
        return false;
    const uint8_t* master = answers[0].data();
    const uint8_t* slave = answers[1].data();
    // Model (40 bytes from 54), serial (20 from 20), firmware (8 from 46).
    if (std::memcmp(master + 54, slave + 54, 40) == 0 && std::memcmp(master + 20, slave + 20, 20) == 0 &&
        std::memcmp(master + 46, slave + 46, 8) == 0) {
        FDeviceNumber = 0;  // one drive answering at both addresses
        return true;
    }
    // Two different drives answered; the texts known for this disk have to show which one it is.
    return findDeviceNumber(master, slave);
}

bool DeviceOperationManagerLinux::testAsmediaNVMEOverSCSI()
{
    // The longer allocation is needed because the marker is in the last two of the 38 bytes.
    SCSICommandInquiry command;
    command.setAllocationLength(kInquiryAsmediaLength);
    return probeRoute(
        "AsmediaNVMEOverSCSI ", command, "", [&] { return performSCSICommand(command); },
        [&] { return command.getData()[36] == 0x60 && command.getData()[37] == 0x23; }, kNoMarker);
}

bool DeviceOperationManagerLinux::testNVMEOverSCSI()
{
    SCSICommandInquiry command;
    return probeRoute(
        "NVMEOverSCSI ", command, "", [&] { return performSCSICommand(command); },
        [&] {
            // INQUIRY holds the vendor in bytes 8 to 15, padded with spaces. All eight characters
            // are compared, so the padding in the first text is part of the match.
            const std::string vendor(reinterpret_cast<const char*>(command.getData()) + 8, 8);
            return vendor == "NVMe    " || vendor == "Halcyron";
        },
        kNoMarker);
}

bool DeviceOperationManagerLinux::testNVMEStorageQuery()
{
    // Other nodes get no NVMe admin command; for an NVMe node a successful IDENTIFY is enough, and
    // its data is not examined.
    if (!FNVMENode)
        return false;
    std::vector<uint8_t> data(4096);
    return nvmeIdentifyController(*FTransport, FHandle, data) == ErrorCodes::resOK;
}

// Switches SMART on by HDIO. testSMARTIdentify() ignores the result, while testSMARTStatus() takes
// success as its own.
bool DeviceOperationManagerLinux::probeSMARTEnable()
{
    if (!FKernelATA)
        return false;
    KX_LOG_THIS(Log::llDebug) << "HDIO_DRIVE_CMD SMART ENABLE on " << FPath;
    const EResult result = hdioEnableSMART(*FTransport, FHandle);
    if (result == ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "HDIO_DRIVE_CMD SMART ENABLE on " << FPath << " : OK";
        return true;
    }
    KX_LOG_THIS(routeAbsent(result) ? Log::llDebug : Log::llError)
        << "HDIO_DRIVE_CMD SMART ENABLE on " << FPath << " : " << int(result) << " (" << ErrorCodes::resultName(result)
        << ")";
    return false;
}

// Enabling SMART first is a courtesy: if it fails, IDENTIFY is still sent, and that alone decides.
bool DeviceOperationManagerLinux::testSMARTIdentify()
{
    if (!FKernelATA)
        return false;  // no HDIO route: nothing is sent
    (void)probeSMARTEnable();
    KX_LOG_THIS(Log::llDebug) << "Probe: SMART IDENTIFY on " << FPath;
    std::vector<uint8_t> data(ATACommand::kSectorBytes);
    const EResult result = hdioIdentify(*FTransport, FHandle, data);
    if (result != ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "Probe Fail: SMART IDENTIFY on " << FPath << " failed: " << int(result);
        return false;
    }
    KX_LOG_THIS(Log::llDebug) << "Probe OK: SMART IDENTIFY on " << FPath << " succeeded";
    return true;
}

// RETURN STATUS is sent only when SMART could not be enabled, as a second chance to find a working
// SMART command.
bool DeviceOperationManagerLinux::testSMARTStatus()
{
    if (!FKernelATA)
        return false;
    if (probeSMARTEnable())
        return true;
    KX_LOG_THIS(Log::llDebug) << "HDIO_DRIVE_TASK SMART RETURN STATUS on " << FPath;
    const EResult result = hdioSMARTReturnStatus(*FTransport, FHandle);
    if (result == ErrorCodes::resOK) {
        KX_LOG_THIS(Log::llDebug) << "HDIO_DRIVE_TASK SMART RETURN STATUS on " << FPath << " : OK";
        return true;
    }
    KX_LOG_THIS(routeAbsent(result) ? Log::llDebug : Log::llError)
        << "HDIO_DRIVE_TASK SMART RETURN STATUS on " << FPath << " : " << int(result) << " ("
        << ErrorCodes::resultName(result) << ")";
    return false;
}

// No check is passed, so a delivered INQUIRY is enough. That makes this the broadest test.
bool DeviceOperationManagerLinux::testSCSI()
{
    SCSICommandInquiry command;
    return probeRoute("SCSI ", command, "", [&] { return performSCSICommand(command); });
}

// Sends IDENTIFY in the wrapper that names no master or slave, and wants a non-zero word 2 as
// proof of data.
bool DeviceOperationManagerLinux::testPseudoATAOverSCSI()
{
    ATACommandIdentifyDevice command;
    return probeRoute(
        "Pseudo ATA over SCSI ", command, "", [&] { return performATAOverSCSI_CC(command); },
        [&] { return identifyWord2(command.getBuffer()) != 0; }, kNoData);
}

// Takes the LUN from the name of the sysfs device: "4:0:0:1" gives 1. Without a path, a device
// link or an address of that form the result is -1.
int DeviceOperationManagerLinux::scsiLUN() const
{
    if (FDevPath.empty())
        return -1;
    const std::string device = FSysfs->linkTarget(FDevPath, "device");
    return device.empty() ? -1 : lunOfAddress(Platform::SysfsTree::baseName(device));
}

// Decides which of two differing drives is this disk by comparing the IDENTIFY texts with those of
// the context: model first, then revision, then serial, and the LUN last. A text is used only if
// the two drives differ in it, as equal texts cannot tell them apart.
bool DeviceOperationManagerLinux::findDeviceNumber(const uint8_t* master, const uint8_t* slave)
{
    const std::string vendor = Utils::trim(FContext.FVendor);
    const std::string model = Utils::trim(FContext.FModel);
    const std::string revision = Utils::trim(FContext.FRevision);
    const std::string serial = Utils::trim(FContext.FSerial);
    KX_LOG_THIS(Log::llDebug) << "Disk texts of " << FPath << ": Model '" << model << "' Vendor '" << vendor
                              << "' Serial '" << serial << "' Revision '" << revision << "'";
    // Offsets are in bytes and lengths in words: the model is 20 words from byte 54, which is 40
    // bytes.
    const std::string models[2] = {identifyField(master, 54, 20), identifyField(slave, 54, 20)};
    const std::string serials[2] = {identifyField(master, 20, 10), identifyField(slave, 20, 10)};
    const std::string revisions[2] = {identifyField(master, 46, 4), identifyField(slave, 46, 4)};

    // Returns true in every case, so that a match can store the number, log its basis and leave
    // the method in one statement.
    auto decide = [&](int number, const char* basis, const std::string& text, const std::string (&pair)[2]) {
        FDeviceNumber = number;
        KX_LOG_THIS(Log::llDebug) << "Using DeviceNumber " << number << " for " << FPath << basis << text << "' - '"
                                  << pair[0] << "' - '" << pair[1] << "'";
        return true;
    };
    // Which of the two differing answers equals the text; -1 for neither or both.
    auto match = [](const std::string& text, const std::string (&pair)[2]) {
        if (text == pair[0] && text != pair[1])
            return 0;
        if (text == pair[1] && text != pair[0])
            return 1;
        return -1;
    };
    if (models[0] != models[1] && (!model.empty() || !vendor.empty())) {
        // SCSI splits a name into vendor and model, so the halves are also tried joined. Vendor
        // "ACMEDISK" and model "500" are compared as "500", "ACMEDISK 500" and "ACMEDISK500".
        for (const std::string& candidate : {model, vendor + " " + model, vendor + model}) {
            const int number = match(candidate, models);
            if (number >= 0)
                return decide(number, " - based on Models '", candidate, models);
        }
    }
    if (revisions[0] != revisions[1] && !revision.empty()) {
        const int number = match(revision, revisions);
        if (number >= 0)
            return decide(number, " - based on Revision '", revision, revisions);
    }
    if (serials[0] != serials[1] && !serial.empty()) {
        const int number = match(serial, serials);
        if (number >= 0)
            return decide(number, " - based on Serial '", serial, serials);
    }
    // With no text to go by, a bridge that shows its two drives as LUN 0 and LUN 1 still gives the
    // number. Any other LUN, or -1 for none, decides nothing.
    const int lun = scsiLUN();
    if (lun == 0 || lun == 1) {
        FDeviceNumber = lun;
        KX_LOG_THIS(Log::llDebug) << "Using DeviceNumber " << lun << " for " << FPath << " - based on Path";
        return true;
    }
    // The false returned here makes testATAOverSCSI() fail, and the probe goes on to the next
    // route.
    KX_LOG_THIS(Log::llError) << "Could not determine device number for " << FPath;
    return false;
}

}  // namespace DevOp

namespace DevOp
{

// The new object has opened nothing yet: open() or setHandle() has to succeed before perform() is
// of use.
std::unique_ptr<DeviceOperationManagerImpl> makeDeviceOperationManagerImpl(const DeviceOperationContext& context)
{
    return std::make_unique<DeviceOperationManagerLinux>(context);
}

}  // namespace DevOp
