#pragma once
// The Linux implementation behind DevOp::DeviceOperationManager. It opens a disk node
// read-only (never for writing: closing a node opened for writing makes udev announce a
// change, which the device watcher turns into a rescan and a new identification, endlessly),
// decides from sysfs what kind of device it is, probes through which route the disk accepts
// drive commands and then runs ATA and SCSI command objects through the drive-command
// transport: SG_IO for SCSI CDBs and ATA PASS-THROUGH, HDIO_DRIVE_CMD/HDIO_DRIVE_TASK for
// disks of the kernel's ATA layer, the NVMe admin ioctl for NVMe nodes.

#include "DevOp/ATACommand.h"
#include "DevOp/DeviceOperationManager.h"
#include "DevOp/SCSICommand.h"
#include "ErrorCodes/EResult.h"
#include "Platform/DriveCommandTransport.h"
#include "Platform/SysfsTree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace DevOp
{

/// A route this disk, its driver or this process does not have (not supported, ENOTTY, no
/// permission for raw commands): an expected answer of a probe, logged as debug, no fault.
bool routeAbsent(ErrorCodes::EResult result);

/// True when a sysfs device path runs through a port of the kernel's ATA layer ("/ata<N>/").
bool isKernelATAPath(const std::string& devPath);

/// The routes of the kernel's ATA layer through HDIO (callers check isKernelATAPath first).
[[nodiscard]] ErrorCodes::EResult hdioEnableSMART(Platform::DriveCommandTransport& transport, int descriptor);
[[nodiscard]] ErrorCodes::EResult hdioSMARTReturnStatus(Platform::DriveCommandTransport& transport, int descriptor);
/// IDENTIFY DEVICE into 512 bytes.
[[nodiscard]] ErrorCodes::EResult hdioIdentify(Platform::DriveCommandTransport& transport, int descriptor,
                                               std::span<uint8_t> data);
/// NVMe Identify Controller (admin opcode 6, CNS 1) into 4096 bytes.
[[nodiscard]] ErrorCodes::EResult nvmeIdentifyController(Platform::DriveCommandTransport& transport, int descriptor,
                                                         std::span<uint8_t> data);

class DeviceOperationManagerLinux final : public DeviceOperationManagerImpl
{
public:
    explicit DeviceOperationManagerLinux(const DeviceOperationContext& context);
    ~DeviceOperationManagerLinux() override;

    [[nodiscard]] ErrorCodes::EResult open(const std::string& path, bool wantExclusive) override;
    [[nodiscard]] ErrorCodes::EResult setHandle(const std::string& path, int handle, bool isExclusive, bool write,
                                                bool read, bool query) override;
    [[nodiscard]] ErrorCodes::EResult perform(Operation& operation) override;
    int getHandle() const override { return FHandle; }
    bool isSMARTOnly() const override { return FSMARTOnly; }
    const char* getPath() const override { return FPath.c_str(); }

    void describe(Log::ObjectDescriber& describer) const;

    // Execution routes: resOK when the command reached the drive (its outcome is then in the
    // returned registers or the sense).
    [[nodiscard]] ErrorCodes::EResult performATACommand(ATACommand& command);
    /// ATA PASS-THROUGH(16) with CK_COND through SG_IO; kernel ATA disks only.
    [[nodiscard]] ErrorCodes::EResult executeATACommandDirect(ATACommand& command);
    /// HDIO_DRIVE_CMD: 28-bit commands without data or reading data; kernel ATA disks only.
    [[nodiscard]] ErrorCodes::EResult executeATACommandIndirect(ATACommand& command);
    [[nodiscard]] ErrorCodes::EResult performATAOverSCSI(ATACommand& command);
    [[nodiscard]] ErrorCodes::EResult performATAOverSCSI_CC(ATACommand& command);
    [[nodiscard]] ErrorCodes::EResult performSCSICommand(SCSICommand& command);

    // Access-method probes, in the order probePhysicalDevice runs them.
    bool probePhysicalDevice();
    bool testATADirect();
    bool testATAIndirect();
    bool testATAOverSCSI();
    bool testAsmediaNVMEOverSCSI();
    bool testNVMEOverSCSI();
    bool testNVMEStorageQuery();
    bool testSMARTIdentify();
    bool testSMARTStatus();
    bool testSCSI();
    /// Not in the sequence: the vendor 0xCC wrapper.
    bool testPseudoATAOverSCSI();
    /// For a bridge that answers both ATA addresses with different drives: 0 or 1 from udev's
    /// texts of the disk, else the LUN of its SCSI address.
    bool findDeviceNumber(const uint8_t* master, const uint8_t* slave);

    /// The log line of a probe whose route answered without what the probe looks for.
    struct ProbeMiss
    {
        const char* FPrefix;
        const char* FSuffix;
    };

    bool FOwnsHandle = false;
    bool FSMARTOnly = false;
    /// Nothing sets it: the 0xCC wrapper stays unused.
    bool FUsePseudoATAPassThrough = false;
    int FHandle = -1;
    int FLastError = 0;  ///< errno of the last failed open
    std::string FPath;
    int FDeviceNumber = -1;
    int FATAPassThroughMode = -1;
    /// The sysfs device path of the node and what it tells.
    std::string FDevPath;
    bool FKernelATA = false;
    bool FNVMENode = false;

private:
    /// One probe command: "Probe:", the execution, then "Probe Fail:" (failed), the miss (the
    /// answer lacks what check looks for) or "Probe OK:"; true for OK.
    bool probeRoute(const char* name, const IOCTLOperation& command, const char* which,
                    const std::function<ErrorCodes::EResult()>& execute, const std::function<bool()>& check = {},
                    ProbeMiss miss = {});
    /// An ATA command inside a SCSI wrapper: prepare, SG_IO, then the wrapper's completion step.
    [[nodiscard]] ErrorCodes::EResult performWrapped(SCSICommand& wrapper, const ATACommand& command,
                                                     const char* route);
    bool tryOpen(const std::string& path, bool wantExclusive);
    [[nodiscard]] ErrorCodes::EResult determineDeviceType();
    bool probeSMARTEnable();
    /// The LUN of the disk's SCSI address; -1 without one.
    int scsiLUN() const;

    DeviceOperationContext FContext;
    std::unique_ptr<Platform::SysfsTree> FOwnSysfs;
    const Platform::SysfsTree* FSysfs;
    std::unique_ptr<Platform::DriveCommandTransport> FOwnTransport;
    Platform::DriveCommandTransport* FTransport;
};

}  // namespace DevOp
