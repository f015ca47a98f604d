/*
 * Builds SCSI command blocks, among them two wrappers that carry an ATACommand inside a SCSI
 * command. A wrapper's prepare copies registers and outgoing data from the ATA command, and after
 * the transfer executionCompleted brings registers and incoming data back. Both wrappers keep only
 * a pointer, so the ATA command must outlive them. Their data buffer exists from prepare until
 * executionCompleted, which releases it.
 */
#include "DevOp/SCSICommand.h"

#include "DevOp/ATAPassThrough.h"
#include "Log/Log.h"

#include <algorithm>
#include <cstring>

namespace DevOp
{
namespace
{

// cdbLength uses the ECDBSize value as the index here, so the entries must stay in the order of
// that enum.
constexpr size_t kCDBLengths[] = {6, 10, 12, 16, 32};

// Data from the device moves into the ATA command's buffer, never past it.
void copyDataBack(SCSICommand& wrapper, ATACommand& command)
{
    if (command.FDataDirection == EDataDirection::FromDevice && command.getBuffer() != nullptr) {
        // Both lengths limit the copy, since either buffer may have been resized since prepare.
        const size_t bytes = std::min<size_t>(wrapper.getDataLength(), command.getBufferLength());
        if (bytes != 0)
            std::memcpy(command.getBuffer(), wrapper.getData(), bytes);
    }
    wrapper.setDataLength(0);
}

// The wrapper's buffer has the ATA command's length; data to the device is copied in first.
void prepareData(SCSICommand& wrapper, const ATACommand& command)
{
    wrapper.setDataLength(static_cast<uint32_t>(command.getBufferLength()));
    if (command.FDataDirection == EDataDirection::ToDevice && command.getBuffer() != nullptr &&
        wrapper.getDataLength() != 0)
        std::memcpy(wrapper.getData(), command.getBuffer(), wrapper.getDataLength());
}

}  // namespace

SCSICommand::SCSICommand(ESCSICommandCode code, EDataDirection direction, ECDBSize size)
    : IOCTLOperation(otSCSICommand), FCommandCode(code), FDataDirection(direction), FCDBSize(size)
{
    FCDB[0] = static_cast<uint8_t>(code);
}

void SCSICommand::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Name", SCSICommandCodeName(FCommandCode));
    describer.field("FCommandCode", SCSICommandCodeName(FCommandCode));
    describer.field("FDataDirection", uint32_t(FDataDirection));
    describer.field("CDBSize", cdbLength());
    describer.field("FTimeout", FTimeout);
    describer.field("FSense", FSense);
    describer.field("CDB", hexBytes(FCDB.data(), cdbLength()));
}

void SCSICommand::writeName(std::ostream& out) const
{
    out << SCSICommandCodeName(FCommandCode);
}

// Swapping with an empty vector gives the memory back, which resize(0) would not do. Growing keeps
// the existing bytes and fills the new ones with zero, and it may move the buffer, so fetch
// getData again afterwards.
void SCSICommand::setDataLength(uint32_t bytes)
{
    if (bytes == 0)
        std::vector<uint8_t>().swap(FData);
    else
        FData.resize(bytes);
}

size_t SCSICommand::cdbLength() const
{
    return FCDBSize < std::size(kCDBLengths) ? kCDBLengths[FCDBSize] : 0;
}

SCSICommandInquiry::SCSICommandInquiry() : SCSICommand(scInquiry, EDataDirection::FromDevice, cdb6)
{
    setAllocationLength(1024);
}

// The length is stored high byte first: 1024 becomes 0x04 in byte 3 and 0x00 in byte 4. The buffer
// is resized along with it so that the device is not told of more room than there is.
void SCSICommandInquiry::setAllocationLength(uint16_t length)
{
    FCDB[3] = static_cast<uint8_t>(length >> 8);
    FCDB[4] = static_cast<uint8_t>(length);
    setDataLength(length);
}

// Bit 0 of byte 1 (EVPD) asks for a vital product data page. Page 0x80 sets it; page 0 clears it
// and so selects the standard inquiry data.
void SCSICommandInquiry::setPage(uint8_t page)
{
    FCDB[2] = page;
    FCDB[1] = static_cast<uint8_t>(page != 0 ? FCDB[1] | 0x01 : FCDB[1] & ~0x01);
}

SCSICommandATAPassThrough::SCSICommandATAPassThrough(ATACommand& command)
    : SCSICommand(scATAPassThrough16, command.FDataDirection, cdb16), FATACommand(&command)
{
}

void SCSICommandATAPassThrough::prepare()
{
    FTimeout = FATACommand->FTimeout;
    // The buffer must have its size before the request is built, because the transfer field
    // compares the sector count with the length of the data.
    prepareData(*this, *FATACommand);
    const ATAPassThroughRequest request =
        passThroughRequest(*FATACommand, {getData(), getDataLength()});
    const std::array<uint8_t, 16> cdb = buildATAPassThrough16(request);
    std::copy(cdb.begin(), cdb.end(), FCDB.begin());
}

void SCSICommandATAPassThrough::executionCompleted()
{
    // Only registers are handled here, so the request gets no data. It starts with the values the
    // command already holds; when no sense arrives they are copied back unchanged instead of being
    // replaced by defaults.
    ATAPassThroughRequest request = passThroughRequest(*FATACommand, {});
    std::copy(FATACommand->FReturned.begin(), FATACommand->FReturned.end(), request.FReturned.begin());
    std::copy(FATACommand->FReturnedPrevious.begin(), FATACommand->FReturnedPrevious.end(),
              request.FReturned.begin() + 7);
    takeATAPassThroughAnswer(request, FSense);
    takeReturnedRegisters(*FATACommand, request);
    // This has to follow the register copy, since it also wipes the FATAReturn values held in the
    // sense.
    if (FSense.FStatus == ssCheckCondition && FSense.FKey == skRecoveredError)
        FSense = SCSISense();  // the expected answer, not a condition to report
    copyDataBack(*this, *FATACommand);
}

SCSICommandATAPassThroughCC::SCSICommandATAPassThroughCC(ATACommand& command)
    : SCSICommand(scPseudoATAPassThrough, command.FDataDirection, cdb10), FATACommand(&command)
{
}

// Byte 0 keeps the opcode set by the constructor. The ten bytes have room for one set of
// registers, so FInputPrevious is not sent.
void SCSICommandATAPassThroughCC::prepare()
{
    using Reg = ATACommand::ERegister;
    prepareData(*this, *FATACommand);
    const auto& input = FATACommand->FInput;
    FCDB[1] = 0;
    FCDB[2] = input[Reg::regFeatures];
    FCDB[3] = input[Reg::regSectorCount];
    FCDB[4] = input[Reg::regLBALow];
    FCDB[5] = input[Reg::regLBAMid];
    FCDB[6] = input[Reg::regLBAHigh];
    FCDB[7] = input[Reg::regDevice];
    FCDB[8] = input[Reg::regCommand];
    FCDB[9] = 0;
}

// Unlike the 16-byte wrapper, this one treats recovered error as a failure too: any key but no
// sense sets status 0x81, which has ERR in bit 0. The other returned registers keep their old
// values then.
void SCSICommandATAPassThroughCC::executionCompleted()
{
    ATACommand& command = *FATACommand;
    if (FSense.FKey != skNoSense) {
        KX_LOG_THIS(Log::llWarning) << "FATACommand returned sense " << FSense.toText();
        command.FReturned[ATACommand::retStatus] = 0x81;
    } else if (FSense.FSenseData.empty()) {
        KX_LOG_THIS(Log::llWarning) << "FATACommand returned no sense";
    } else {
        std::copy_n(FSense.FATAReturn.begin(), 7, command.FReturned.begin());
        std::copy_n(FSense.FATAReturn.begin() + 7, 7, command.FReturnedPrevious.begin());
        if (command.hasError()) {
            KX_LOG_THIS(Log::llWarning) << "FATACommand returned ATA error "
                                        << int(command.FReturned[ATACommand::retError]) << " status "
                                        << int(command.getReturnedStatus());
        }
    }
    // Done last and on all paths, because it also releases the wrapper's buffer.
    copyDataBack(*this, command);
}

}  // namespace DevOp
