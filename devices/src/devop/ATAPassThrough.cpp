/*
 * Packs the registers of an ATA command into a 16-byte SCSI command block and turns the sense data
 * that comes back into returned ATA registers. runATAPassThrough16 makes the whole trip through a
 * transport, while passThroughRequest, takeATAPassThroughAnswer and takeReturnedRegisters let the
 * owner of an ATACommand do the steps around a transport of its own. A result of resOK means that
 * an answer arrived; whether the drive failed the command shows in the returned status register.
 */
#include "DevOp/ATAPassThrough.h"

#include "DevOp/ATACommand.h"
#include "Log/Log.h"

#include <algorithm>

namespace DevOp
{
namespace
{

using Request = ATAPassThroughRequest;

constexpr uint8_t kATAPassThrough16 = 0x85;
constexpr uint8_t kDeviceReset = 0x08;
constexpr uint8_t kASCInvalidOpcode = 0x20;
constexpr uint8_t kASCInvalidFieldInCDB = 0x24;
constexpr size_t kSector = 512;

// CDB byte 1 holds the SAT protocol number shifted left by one, with EXTEND in bit 0. A 48-bit DMA
// read gives 10 << 1 = 0x14, then 0x15. Device reset has a protocol of its own, 9, so it is told
// apart from other commands without data by its opcode.
uint8_t protocolField(const Request& request)
{
    uint8_t protocol = 0;
    switch (request.FDataDirection) {
    case EDataDirection::None: protocol = request.FInput[Request::regCommand] == kDeviceReset ? 0x12 : 0x06; break;
    case EDataDirection::FromDevice: protocol = request.FDMA ? 0x14 : 0x08; break;
    case EDataDirection::ToDevice: protocol = request.FDMA ? 0x16 : 0x0A; break;
    }
    return request.F48Bit ? static_cast<uint8_t>(protocol | 0x01) : protocol;
}

uint8_t transferField(const Request& request)
{
    if (request.FDataDirection == EDataDirection::None)
        return 0x24;  // CK_COND, BYTE_BLOCK: the registers come back in the sense data
    uint8_t field = request.FDataDirection == EDataDirection::FromDevice ? 0x0E : 0x06;
    if (request.FCheckCondition)
        field |= 0x20;
    // T_LENGTH 2 takes the length from the sector count register; setting bit 0 makes it 3, which
    // takes the length from the transport. A count of 0 with 512 bytes of data compares 0 with 1,
    // so 0x0E becomes 0x0F and the buffer decides.
    uint32_t registerSectors = request.FInput[Request::regSectorCount];
    if (request.F48Bit)
        registerSectors |= uint32_t(request.FPrevious[Request::regSectorCount]) << 8;
    if (registerSectors != request.FData.size() / kSector)
        field |= 0x01;
    return field;
}

std::string commandText(const Request& request)
{
    return "ATA command 0x" + hexBytes(&request.FInput[Request::regCommand], 1);
}

}  // namespace

// Recovered error with CHECK CONDITION must be tested first, because the next test would mark that
// expected reply as a failure. Without sense data FReturned keeps what the caller put there.
void takeATAPassThroughAnswer(Request& request, const SCSISense& sense)
{
    if (sense.FStatus == ssCheckCondition && sense.FKey == skRecoveredError) {
        request.FReturned = sense.FATAReturn;  // the answer CK_COND asks for
    } else if (sense.FKey != skNoSense) {
        KX_LOG_GLOBAL(Log::llWarning) << commandText(request) << " returned sense " << sense.toText();
        request.FReturned[Request::retStatus] = 0x81;  // BSY and ERR: callers testing ERR see a failure
    } else if (sense.FSenseData.empty()) {
        KX_LOG_GLOBAL(Log::llDebug) << commandText(request) << " returned no sense";
    } else {
        request.FReturned = sense.FATAReturn;
        if ((request.returnedStatus() & 0x01) != 0) {
            KX_LOG_GLOBAL(Log::llWarning) << commandText(request) << " returned ATA error "
                                          << int(request.FReturned[Request::retError]) << " status "
                                          << int(request.returnedStatus());
        }
    }
}

// The request only refers to data, so the buffer must outlive it. A timeout of 15 becomes 15000
// ms.
Request passThroughRequest(const ATACommand& command, std::span<uint8_t> data)
{
    Request request;
    request.FDataDirection = command.FDataDirection;
    request.F48Bit = command.F48Bit;
    request.FDMA = command.FDMA;
    request.FTimeoutMs = command.FTimeout * 1000;
    request.FInput = command.FInput;
    if (command.F48Bit)
        std::copy_n(command.FInputPrevious.begin(), request.FPrevious.size(), request.FPrevious.begin());
    request.FData = data;
    return request;
}

// FReturned holds two sets of seven registers: 0 to 6 are the current values, 7 to 13 the previous
// ones.
void takeReturnedRegisters(ATACommand& command, const Request& request)
{
    std::copy_n(request.FReturned.begin(), 7, command.FReturned.begin());
    std::copy_n(request.FReturned.begin() + 7, 7, command.FReturnedPrevious.begin());
}

Platform::EDriveDataDirection toDriveDirection(EDataDirection direction)
{
    switch (direction) {
    case EDataDirection::FromDevice: return Platform::EDriveDataDirection::FromDevice;
    case EDataDirection::ToDevice: return Platform::EDriveDataDirection::ToDevice;
    case EDataDirection::None: break;
    }
    return Platform::EDriveDataDirection::None;
}

std::array<uint8_t, 16> buildATAPassThrough16(const Request& request)
{
    std::array<uint8_t, 16> cdb{};
    cdb[0] = kATAPassThrough16;
    cdb[1] = protocolField(request);
    cdb[2] = transferField(request);
    const bool extended = request.F48Bit;
    // The high byte goes first: for i = 1, byte 5 takes the previous sector count and byte 6 the
    // current one.
    for (size_t i = 0; i < 5; ++i) {  // features, sector count, LBA low, mid, high
        cdb[3 + i * 2] = extended ? request.FPrevious[i] : 0;
        cdb[4 + i * 2] = request.FInput[i];
    }
    cdb[13] = request.FInput[Request::regDevice];
    cdb[14] = request.FInput[Request::regCommand];
    return cdb;
}

ErrorCodes::EResult runATAPassThrough16(Platform::DriveCommandTransport& transport, int descriptor,
                                        Request& request, SCSISense* senseOut)
{
    if (request.FData.size() % kSector != 0 ||
        (request.FDataDirection != EDataDirection::None && request.FData.empty()))
        return ErrorCodes::resInvalidParameter;
    const std::array<uint8_t, 16> cdb = buildATAPassThrough16(request);
    Platform::ScsiRequest scsi;
    scsi.FCdb = cdb;
    scsi.FDirection = toDriveDirection(request.FDataDirection);
    if (request.FDataDirection != EDataDirection::None)
        scsi.FData = request.FData;
    scsi.FTimeoutMs = request.FTimeoutMs;
    Platform::ScsiAnswer answer;
    const ErrorCodes::EResult result = transport.scsi(descriptor, scsi, answer);
    if (result != ErrorCodes::resOK)
        return result;

    // The sense is handed out before the refusal test below, so the caller can see why a command
    // was refused.
    SCSISense sense(answer.FStatus, answer.FSense.data(), answer.FSenseLength);
    if (senseOut != nullptr)
        *senseOut = sense;
    // These codes mean that the command block itself was not accepted. The registers stay
    // untouched and the caller can try another access method.
    if (sense.FKey == skIllegalRequest && (sense.ASC == kASCInvalidOpcode || sense.ASC == kASCInvalidFieldInCDB))
        return ErrorCodes::resInvalidRequestType;
    takeATAPassThroughAnswer(request, sense);
    return ErrorCodes::resOK;
}

}  // namespace DevOp
