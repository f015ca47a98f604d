#pragma once
// An ATA command wrapped in the SCSI ATA PASS-THROUGH(16) command (SAT) and sent through the
// drive-command transport: the route to ATA disks behind USB bridges and SCSI layers.

#include "DevOp/SCSISense.h"
#include "ErrorCodes/EResult.h"
#include "Platform/DriveCommandTransport.h"

#include <array>
#include <cstdint>
#include <span>

namespace DevOp
{

enum class EDataDirection
{
    None = 0,
    ToDevice = 1,
    FromDevice = 2,
};

/// One ATA command with its registers. Data moves through FData, whose length (whole
/// sectors) bounds every transfer whatever the sector count register says.
struct ATAPassThroughRequest
{
    /// Index into FInput and FPrevious.
    enum ERegister
    {
        regFeatures,
        regSectorCount,
        regLBALow,
        regLBAMid,
        regLBAHigh,
        regDevice,
        regCommand,
    };
    /// Index into FReturned (the same seven for the previous registers from 7 on).
    enum EReturned
    {
        retError,
        retSectorCount,
        retLBALow,
        retLBAMid,
        retLBAHigh,
        retDevice,
        retStatus,
    };

    EDataDirection FDataDirection = EDataDirection::None;
    bool F48Bit = false;
    bool FDMA = false;
    uint32_t FTimeoutMs = 1000;
    std::array<uint8_t, 7> FInput{};     ///< features, sector count, LBA low/mid/high, device, command
    std::array<uint8_t, 6> FPrevious{};  ///< the high-order bytes of a 48-bit command
    std::array<uint8_t, 14> FReturned{};
    std::span<uint8_t> FData;

    uint8_t returnedStatus() const { return FReturned[retStatus]; }
};

/// The 16-byte CDB of the wrapper.
std::array<uint8_t, 16> buildATAPassThrough16(const ATAPassThroughRequest& request);

/// Sends the wrapped command. resOK when the device answered: the ATA outcome is then in the
/// returned registers (status bit 0 ERR; 0x81 when the bridge answered a sense key it should
/// not). A bridge that does not know the command (ILLEGAL REQUEST, invalid opcode or CDB
/// field) answers resInvalidRequestType; transport failures answer the transport's code.
/// The sense of the answer goes to sense when given.
[[nodiscard]] ErrorCodes::EResult runATAPassThrough16(Platform::DriveCommandTransport& transport, int descriptor,
                                                      ATAPassThroughRequest& request, SCSISense* sense = nullptr);

}  // namespace DevOp
