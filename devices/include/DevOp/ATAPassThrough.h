#pragma once
// An ATA command wrapped in the SCSI ATA PASS-THROUGH(16) command (SAT) and sent through the
// drive-command transport: the route to ATA disks behind USB bridges and SCSI layers.

#include "DevOp/Operation.h"
#include "DevOp/SCSISense.h"
#include "ErrorCodes/EResult.h"
#include "Platform/DriveCommandTransport.h"

#include <array>
#include <cstdint>
#include <span>

namespace DevOp
{

class ATACommand;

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
    /// CK_COND for a data command too: the registers come back in the sense data (a non-data
    /// command always asks for them).
    bool FCheckCondition = false;
    uint32_t FTimeoutMs = 1000;
    std::array<uint8_t, 7> FInput{};     ///< features, sector count, LBA low/mid/high, device, command
    std::array<uint8_t, 6> FPrevious{};  ///< the high-order bytes of a 48-bit command
    std::array<uint8_t, 14> FReturned{};
    std::span<uint8_t> FData;

    uint8_t returnedStatus() const { return FReturned[retStatus]; }
};

/// The request of an ATA command over data (the command's buffer or a copy of it).
ATAPassThroughRequest passThroughRequest(const ATACommand& command, std::span<uint8_t> data);
/// The registers a request came back with, into the command's returned registers.
void takeReturnedRegisters(ATACommand& command, const ATAPassThroughRequest& request);

/// The transport's name of a data direction.
Platform::EDriveDataDirection toDriveDirection(EDataDirection direction);

/// The 16-byte CDB of the wrapper.
std::array<uint8_t, 16> buildATAPassThrough16(const ATAPassThroughRequest& request);

/// Takes the ATA outcome out of the sense of an answered wrapper: the ATA Status Return's
/// registers (the CK_COND answer is RECOVERED ERROR), or status 0x81 (BSY and ERR) when the
/// bridge answered another sense key, so that callers testing ERR see a failure. Without sense
/// the registers stay.
void takeATAPassThroughAnswer(ATAPassThroughRequest& request, const SCSISense& sense);

/// Sends the wrapped command. resOK when the device answered: the ATA outcome is then in the
/// returned registers (status bit 0 ERR; 0x81 when the bridge answered a sense key it should
/// not). A bridge that does not know the command (ILLEGAL REQUEST, invalid opcode or CDB
/// field) answers resInvalidRequestType; transport failures answer the transport's code.
/// The sense of the answer goes to sense when given.
[[nodiscard]] ErrorCodes::EResult runATAPassThrough16(Platform::DriveCommandTransport& transport, int descriptor,
                                                      ATAPassThroughRequest& request, SCSISense* sense = nullptr);

}  // namespace DevOp
