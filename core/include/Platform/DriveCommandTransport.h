#pragma once
// The drive-command paths of the kernel, behind one interface so that the device layer can be
// driven by a recording fake in tests: SCSI commands through SG_IO (ATA commands wrapped in
// ATA PASS-THROUGH travel the same way), ATA commands of the kernel's ATA layer through
// HDIO_DRIVE_CMD and HDIO_DRIVE_TASK, and NVMe admin commands through NVME_IOCTL_ADMIN_CMD.
// Nothing here opens a node: the caller owns the descriptor (opened read-only).

#include "ErrorCodes/EResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Platform
{

enum class EDriveDataDirection
{
    None,
    ToDevice,
    FromDevice,
};

struct ScsiRequest
{
    std::span<const uint8_t> FCdb;  ///< 6 to 16 bytes
    EDriveDataDirection FDirection = EDriveDataDirection::None;
    std::span<uint8_t> FData;       ///< the transfer buffer, empty without data
    uint32_t FTimeoutMs = 4000;
};

/// What a SCSI command that reached the device answered. The sense bytes are whatever the
/// device returned (FSenseLength of them, the rest zero).
struct ScsiAnswer
{
    uint8_t FStatus = 0;
    uint8_t FSenseLength = 0;
    std::array<uint8_t, 128> FSense{};
    uint32_t FResidual = 0;
};

/// HDIO_DRIVE_CMD: the kernel issues the command with these registers and reads
/// FSectorCount x 512 bytes of data into FData (which must hold them).
struct AtaDriveCommand
{
    uint8_t FCommand = 0;
    uint8_t FFeature = 0;
    uint8_t FSectorNumber = 0;  ///< the sector count register for every command but SMART
    uint8_t FSectorCount = 0;   ///< sectors of data to read
    std::span<uint8_t> FData;
    // Answered registers.
    uint8_t FStatus = 0;
    uint8_t FError = 0;
};

/// HDIO_DRIVE_TASK: a non-data command with its seven registers in; status, error and the
/// five others come back in place.
struct AtaDriveTask
{
    /// In: command, feature, sector count, LBA low, LBA mid, LBA high, device.
    /// Out: status, error, sector count, LBA low, LBA mid, LBA high, device.
    std::array<uint8_t, 7> FRegisters{};
};

struct NvmeAdminCommand
{
    uint8_t FOpcode = 0;
    uint32_t FNamespaceId = 0;
    uint32_t FCdw10 = 0;
    std::span<uint8_t> FData;  ///< from the device
    uint32_t FTimeoutMs = 4000;
    uint32_t FCompletion = 0;  ///< the completion's result dword
};

class DriveCommandTransport
{
public:
    virtual ~DriveCommandTransport() = default;

    /// resOK when the command reached the device and came back (a CHECK CONDITION included:
    /// its sense is in the answer). A transport or host failure is an error, never an empty
    /// answer.
    [[nodiscard]] virtual ErrorCodes::EResult scsi(int descriptor, const ScsiRequest& request,
                                                   ScsiAnswer& answer) = 0;
    [[nodiscard]] virtual ErrorCodes::EResult ataCommand(int descriptor, AtaDriveCommand& command) = 0;
    [[nodiscard]] virtual ErrorCodes::EResult ataTask(int descriptor, AtaDriveTask& task) = 0;
    /// A non-zero NVMe status code answers resIOError.
    [[nodiscard]] virtual ErrorCodes::EResult nvmeAdmin(int descriptor, NvmeAdminCommand& command) = 0;
};

/// The kernel's transport.
std::unique_ptr<DriveCommandTransport> makeSystemDriveCommandTransport();

/// How an SG_IO call that returned 0 ended: resOK when the command reached the device (a
/// driver status of "sense available" included), resTimeout for a host or driver time-out,
/// resIOError for any other host or driver error.
ErrorCodes::EResult sgioOutcome(uint16_t hostStatus, uint16_t driverStatus);

}  // namespace Platform
