#pragma once
// One ATA task-file command: input registers, the command's shape (opcode, DRDY, direction,
// 48-bit, DMA, time-out, master or slave), a page-aligned buffer of whole 512-byte sectors and,
// after execution, the registers the drive returned. IDENTIFY DEVICE is the one the system
// sends; the name table serves log texts.

#include "DevOp/Operation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace DevOp
{

enum EATACommandCode : uint32_t
{
    acDeviceReset = 0x08,
    acSMART = 0xB0,
    acIdentifyDevice = 0xEC,
};

enum EATAMasterSlave : uint32_t
{
    amsUndefined = 0,
    amsMaster = 1,
    amsSlave = 2,
};

class ATACommand : public IOCTLOperation
{
public:
    static constexpr size_t kSectorBytes = 512;

    /// Index into the input register blocks.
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
    /// Index into the returned register blocks.
    enum EReturnedRegister
    {
        retError,
        retSectorCount,
        retLBALow,
        retLBAMid,
        retLBAHigh,
        retDevice,
        retStatus,
    };

    /// Every register 0 (the device register's DEV bit clear), time-out 10 s, no buffer.
    ATACommand(EATACommandCode code, bool requiresDRDY, EDataDirection direction, bool is48Bit, bool dma);
    ~ATACommand() override;

    void describe(Log::ObjectDescriber& describer) const override;
    /// True when the command changes nothing on the drive.
    virtual bool isSafeCommand() const = 0;
    /// The command's name, " (MS ", the master/slave selection and ")".
    void writeName(std::ostream& out) const;

    /// false (and a warning) when the LBA does not fit 28 or 48 bits; the registers stay.
    bool setTFLBA(uint64_t lba);
    uint64_t getTFLBA() const;
    uint64_t getReturnedLBA() const;
    /// false (and a warning) when the count does not fit 8 bits (16 for 48-bit).
    bool setTFCount(uint32_t count);
    uint32_t getTFCount() const;
    uint32_t getReturnedCount() const;
    /// Sets the device register's DEV bit (0x10) exactly for the slave.
    void setMasterSlave(EATAMasterSlave value);
    /// Bits 5 to 7 of the device register.
    void setDeviceUpperBits(uint8_t bits);
    uint8_t getDeviceUpperBits() const;

    /// Resizes the buffer, keeping the common sectors. When memory cannot be had the command
    /// ends with no buffer and 0 sectors, and execution refuses a data command without one.
    void setBufferSectors(uint16_t sectors);
    uint16_t getBufferSectors() const { return FBufferSectors; }
    size_t getBufferLength() const { return size_t(FBufferSectors) * kSectorBytes; }
    uint8_t* getBuffer() { return FBuffer.get(); }
    const uint8_t* getBuffer() const { return FBuffer.get(); }

    uint8_t getReturnedStatus() const { return FReturned[retStatus]; }
    bool hasError() const { return (FReturned[retStatus] & 0x01) != 0; }
    bool hasDeviceFault() const { return (FReturned[retStatus] & 0x20) != 0; }
    /// The error register when ERR is set, else 0.
    uint8_t getReturnedError() const { return hasError() ? FReturned[retError] : 0; }

    std::array<uint8_t, 7> FInput{};
    std::array<uint8_t, 7> FInputPrevious{};
    std::array<uint8_t, 7> FReturned{};
    std::array<uint8_t, 7> FReturnedPrevious{};
    EATACommandCode FCommandCode;
    bool FRequiresDRDY;
    EDataDirection FDataDirection;
    bool F48Bit;
    bool FDMA;
    uint32_t FTimeout = 10;  ///< seconds
    EATAMasterSlave FMasterSlave = amsUndefined;

private:
    struct FreeBuffer
    {
        void operator()(uint8_t* buffer) const;
    };
    std::unique_ptr<uint8_t, FreeBuffer> FBuffer;
    uint16_t FBufferSectors = 0;
};

class ATACommandIdentifyDevice : public ATACommand
{
public:
    /// One sector read from the device, sector count 1.
    ATACommandIdentifyDevice();
    bool isSafeCommand() const override { return true; }
};

/// The name of an ATA opcode; "<UNKNOWN>" for one without.
const char* ATACommandCodeName(uint32_t opcode);

/// The text of an ATA IDENTIFY string field of words words at data: the two bytes of each word
/// in swapped order, ending at the first NUL byte, trimmed of spaces, tabs and NULs.
std::string identifyString(const uint8_t* data, size_t words);

}  // namespace DevOp
