#pragma once
// SCSI commands: one CDB with its data buffer and, after execution, the decoded sense;
// INQUIRY; and the two wrappers that carry an ATA command through a SCSI CDB (ATA
// PASS-THROUGH(16), and the vendor command 0xCC, which nothing enables) and move the ATA
// registers back out of the sense data.

#include "DevOp/ATACommand.h"
#include "DevOp/Operation.h"
#include "DevOp/SCSISense.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace DevOp
{

enum ESCSICommandCode : uint32_t
{
    scInquiry = 0x12,
    scATAPassThrough16 = 0x85,
    scPseudoATAPassThrough = 0xCC,
};

/// The CDB length: 6, 10, 12, 16 or 32 bytes.
enum ECDBSize : uint32_t
{
    cdb6 = 0,
    cdb10 = 1,
    cdb12 = 2,
    cdb16 = 3,
    cdb32 = 4,
};

class SCSICommand : public IOCTLOperation
{
public:
    /// A zeroed CDB whose byte 0 is the opcode; no data; time-out 4 s.
    SCSICommand(ESCSICommandCode code, EDataDirection direction, ECDBSize size);

    void describe(Log::ObjectDescriber& describer) const override;
    void writeName(std::ostream& out) const;

    /// Resizes the data buffer, keeping the common prefix.
    void setDataLength(uint32_t bytes);
    uint32_t getDataLength() const { return static_cast<uint32_t>(FData.size()); }
    uint8_t* getData() { return FData.data(); }
    const uint8_t* getData() const { return FData.data(); }
    /// 0 for a size code outside the table.
    size_t cdbLength() const;

    std::array<uint8_t, 32> FCDB{};
    SCSISense FSense;
    ESCSICommandCode FCommandCode;
    EDataDirection FDataDirection;
    ECDBSize FCDBSize;
    uint32_t FTimeout = 4;  ///< seconds

private:
    std::vector<uint8_t> FData;
};

class SCSICommandInquiry : public SCSICommand
{
public:
    /// Standard INQUIRY, allocation length and buffer 1024 bytes.
    SCSICommandInquiry();
    /// The CDB's allocation length and the buffer together.
    void setAllocationLength(uint16_t length);
    /// A vital-product-data page; 0 asks for the standard data.
    void setPage(uint8_t page);
    uint8_t getPage() const { return FCDB[2]; }
};

/// ATA PASS-THROUGH(16) over an ATA command it does not own.
class SCSICommandATAPassThrough : public SCSICommand
{
public:
    explicit SCSICommandATAPassThrough(ATACommand& command);
    /// The CDB from the ATA registers; a data buffer of the ATA command's length.
    void prepare() override;
    /// The ATA registers out of the sense, the data into the ATA command; the buffer goes.
    void executionCompleted() override;
    void executionFailed() override { setDataLength(0); }

    ATACommand* FATACommand;
};

/// The vendor 0xCC wrapper: a 10-byte CDB without the previous registers.
class SCSICommandATAPassThroughCC : public SCSICommand
{
public:
    explicit SCSICommandATAPassThroughCC(ATACommand& command);
    void prepare() override;
    void executionCompleted() override;
    void executionFailed() override { setDataLength(0); }

    ATACommand* FATACommand;
};

}  // namespace DevOp
