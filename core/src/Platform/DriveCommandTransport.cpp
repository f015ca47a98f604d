/*
 * Sends SCSI, ATA and NVMe admin commands to a drive through the kernel's pass-through ioctls.
 * Each method packs the caller's request into the layout its ioctl expects, issues it on a
 * descriptor that the caller owns, and turns failures into an EResult. For SCSI, resOK only means
 * that the command made the round trip: the status and sense bytes in the answer still have to be
 * examined. The transport keeps no state between calls.
 */
#include "Platform/DriveCommandTransport.h"

#include "Platform/Errno.h"

#include <cerrno>
#include <cstring>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <vector>

namespace Platform
{
namespace
{

using ErrorCodes::EResult;

// Host and driver codes of the SCSI midlayer (the kernel's scsi.h): sg.h does not carry them.
constexpr uint16_t kHostTimeOut = 0x03;
// Only the low four bits are compared, so 0x18 counts as 0x08.
constexpr uint16_t kDriverMask = 0x0f;
constexpr uint16_t kDriverTimeout = 0x06;
// Reports that sense data came along, which is not a transport failure.
constexpr uint16_t kDriverSense = 0x08;

int sgDirection(EDriveDataDirection direction)
{
    switch (direction) {
    case EDriveDataDirection::ToDevice: return SG_DXFER_TO_DEV;
    case EDriveDataDirection::FromDevice: return SG_DXFER_FROM_DEV;
    case EDriveDataDirection::None: break;
    }
    return SG_DXFER_NONE;
}

// Must be called directly after the failed ioctl, before another call can change errno.
EResult ioctlFailure() { return resultFromErrno(errno); }

class SystemTransport final : public DriveCommandTransport
{
public:
    EResult scsi(int descriptor, const ScsiRequest& request, ScsiAnswer& answer) override
    {
        // The upper limit is the size of the local cdb array and protects the memcpy below.
        if (request.FCdb.empty() || request.FCdb.size() > 16)
            return ErrorCodes::resInvalidParameter;
        if (request.FDirection != EDriveDataDirection::None && request.FData.empty())
            return ErrorCodes::resInvalidParameter;
        std::array<uint8_t, 16> cdb{};
        std::memcpy(cdb.data(), request.FCdb.data(), request.FCdb.size());
        // Filled separately and copied out at the end, so a failed call leaves the caller's answer
        // as it was.
        ScsiAnswer result;
        sg_io_hdr_t header{};
        header.interface_id = 'S';
        header.dxfer_direction = sgDirection(request.FDirection);
        header.cmd_len = static_cast<unsigned char>(request.FCdb.size());
        header.mx_sb_len = static_cast<unsigned char>(result.FSense.size());
        if (request.FDirection != EDriveDataDirection::None) {
            header.dxfer_len = static_cast<unsigned int>(request.FData.size());
            header.dxferp = request.FData.data();
        }
        header.cmdp = cdb.data();
        header.sbp = result.FSense.data();
        header.timeout = request.FTimeoutMs;
        if (::ioctl(descriptor, SG_IO, &header) != 0)
            return ioctlFailure();
        // A successful ioctl says only that the kernel processed the request; these two fields
        // tell whether the command got through to the device and back.
        const EResult outcome = sgioOutcome(header.host_status, header.driver_status);
        if (outcome != ErrorCodes::resOK)
            return outcome;
        // A CHECK CONDITION (status 2) is therefore returned with resOK, and the sense bytes
        // explain it.
        result.FStatus = header.status;
        result.FSenseLength = std::min<uint8_t>(header.sb_len_wr, static_cast<uint8_t>(result.FSense.size()));
        // The residual is the requested length minus the transferred one: 512 asked and 36
        // received leave 476. A negative value becomes 0.
        result.FResidual = header.resid > 0 ? static_cast<uint32_t>(header.resid) : 0;
        answer = result;
        return ErrorCodes::resOK;
    }

    EResult ataCommand(int descriptor, AtaDriveCommand& command) override
    {
        // With a sector count of 1 the caller must offer 512 bytes, and the ioctl buffer takes
        // 516.
        const size_t dataBytes = size_t(command.FSectorCount) * 512;
        if (command.FData.size() < dataBytes)
            return ErrorCodes::resInvalidParameter;  // would overrun the caller's buffer
        // The kernel wants the four registers and the data in one buffer.
        std::vector<uint8_t> buffer(4 + dataBytes);
        // The same bytes serve both ways: after the call, the first holds the drive's status and
        // the second its error register.
        buffer[0] = command.FCommand;
        buffer[1] = command.FSectorNumber;
        buffer[2] = command.FFeature;
        buffer[3] = command.FSectorCount;
        if (::ioctl(descriptor, HDIO_DRIVE_CMD, buffer.data()) != 0) {
            // Kept at once, so that nothing done before the return can replace it.
            const int error = errno;
            // A command the drive aborted still returns its registers (EIO).
            command.FStatus = buffer[0];
            command.FError = buffer[1];
            return resultFromErrno(error);
        }
        command.FStatus = buffer[0];
        command.FError = buffer[1];
        if (dataBytes != 0)
            std::memcpy(command.FData.data(), buffer.data() + 4, dataBytes);
        return ErrorCodes::resOK;
    }

    EResult ataTask(int descriptor, AtaDriveTask& task) override
    {
        // The kernel writes the resulting registers back into the same array, so the input values
        // are lost.
        if (::ioctl(descriptor, HDIO_DRIVE_TASK, task.FRegisters.data()) != 0)
            return ioctlFailure();
        return ErrorCodes::resOK;
    }

    EResult nvmeAdmin(int descriptor, NvmeAdminCommand& command) override
    {
        nvme_admin_cmd admin{};
        admin.opcode = command.FOpcode;
        admin.nsid = command.FNamespaceId;
        admin.cdw10 = command.FCdw10;
        admin.addr = reinterpret_cast<uintptr_t>(command.FData.data());
        admin.data_len = static_cast<uint32_t>(command.FData.size());
        admin.timeout_ms = command.FTimeoutMs;
        // A negative result is a failed call with errno set, a positive one is an NVMe status, and
        // 0 is success.
        const int status = ::ioctl(descriptor, NVME_IOCTL_ADMIN_CMD, &admin);
        if (status < 0)
            return ioctlFailure();
        if (status > 0)
            return ErrorCodes::resIOError;  // the controller's status code
        // Command-specific result (dword 0 of the completion entry), stored only after success.
        command.FCompletion = admin.result;
        return ErrorCodes::resOK;
    }
};

}  // namespace

EResult sgioOutcome(uint16_t hostStatus, uint16_t driverStatus)
{
    const uint16_t driver = driverStatus & kDriverMask;
    // Tested first, because host status 0x03 is also nonzero and would otherwise end as
    // resIOError.
    if (hostStatus == kHostTimeOut || driver == kDriverTimeout)
        return ErrorCodes::resTimeout;
    // Host 0 with driver 0x08 passes as resOK; host 0x01, or driver 0x04, is an I/O error.
    if (hostStatus != 0 || (driver != 0 && driver != kDriverSense))
        return ErrorCodes::resIOError;
    return ErrorCodes::resOK;
}

std::unique_ptr<DriveCommandTransport> makeSystemDriveCommandTransport()
{
    return std::make_unique<SystemTransport>();
}

}  // namespace Platform
