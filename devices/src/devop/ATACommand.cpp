#include "DevOp/ATACommand.h"

#include "Log/Log.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace DevOp
{
namespace
{

// Direct pass-through routes hand the buffer to the driver as it stands: page alignment keeps
// it usable for DMA without a bounce copy.
constexpr size_t kBufferAlignment = 4096;

// The flash-controller maker's vendor-mode opcode; never sent, named for log texts.
constexpr uint32_t kPhisonVendorEnable = 0xFA;

struct CommandName
{
    uint32_t FOpcode;
    const char* FName;
};

constexpr CommandName kCommandNames[] = {
    {0x06, "DATA SET MANAGEMENT"},
    {0x08, "DEVICE RESET"},
    {0x20, "READ SECTORS"},
    {0x24, "READ SECTORS EXT"},
    {0x25, "READ DMA EXT"},
    {0x29, "READ MULTIPLE EXT"},
    {0x2F, "READ LOG EXT"},
    {0x30, "WRITE SECTORS"},
    {0x31, "PHISON ENABLE AUTO PREFORMAT"},
    {0x34, "WRITE SECTORS EXT"},
    {0x35, "WRITE DMA EXT"},
    {0x39, "WRITE MULTIPLE EXT"},
    {0x47, "READ LOG DMA EXT"},
    {0x84, "DATA SET MANAGEMENT (INTEL)"},
    {0x90, "EXECUTE DEVICE DIAGNOSTIC"},
    {0x92, "DOWNLOAD MICROCODE"},
    {0x93, "DOWNLOAD MICROCODE DMA"},
    {0xA1, "IDENTIFY PACKET DEVICE"},
    {0xB0, "SMART"},
    {0xB4, "SANITIZE"},
    {0xC3, "WRITE MULTIPLE"},
    {0xC4, "READ MULTIPLE"},
    {0xC8, "READ DMA"},
    {0xCA, "WRITE DMA"},
    {0xD6, "SMART WRITE LOG"},
    {kPhisonVendorEnable, "PHISON VENDOR ENABLE"},
    {0xEC, "IDENTIFY DEVICE"},
    {0xF3, "SECURITY ERASE PREPARE"},
    {0xF4, "SECURITY ERASE UNIT"},
};

using Reg = ATACommand::ERegister;
using Ret = ATACommand::EReturnedRegister;

uint64_t lbaOf(const std::array<uint8_t, 7>& current, const std::array<uint8_t, 7>& previous, bool is48Bit,
               size_t low, size_t mid, size_t high, size_t device)
{
    const uint64_t lower = current[low] | uint64_t(current[mid]) << 8 | uint64_t(current[high]) << 16;
    if (!is48Bit)
        return lower | uint64_t(current[device] & 0x0F) << 24;
    return lower | uint64_t(previous[low]) << 24 | uint64_t(previous[mid]) << 32 | uint64_t(previous[high]) << 40;
}

}  // namespace

void ATACommand::FreeBuffer::operator()(uint8_t* buffer) const
{
    std::free(buffer);
}

ATACommand::ATACommand(EATACommandCode code, bool requiresDRDY, EDataDirection direction, bool is48Bit, bool dma)
    : IOCTLOperation(otATACommand),
      FCommandCode(code),
      FRequiresDRDY(requiresDRDY),
      FDataDirection(direction),
      F48Bit(is48Bit),
      FDMA(dma)
{
    FInput[Reg::regCommand] = static_cast<uint8_t>(code);
}

ATACommand::~ATACommand() = default;

void ATACommand::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Name", ATACommandCodeName(FCommandCode));
    describer.field("FCommandCode", uint32_t(FCommandCode));
    describer.field("FRequiresDRDY", FRequiresDRDY);
    describer.field("FDataDirection", uint32_t(FDataDirection));
    describer.field("F48Bit", F48Bit);
    describer.field("FDMA", FDMA);
    describer.field("FTimeout", FTimeout);
    describer.field("FMasterSlave", uint32_t(FMasterSlave));
}

void ATACommand::writeName(std::ostream& out) const
{
    out << ATACommandCodeName(FCommandCode) << " (MS " << uint32_t(FMasterSlave) << ")";
}

bool ATACommand::setTFLBA(uint64_t lba)
{
    const uint64_t limit = F48Bit ? uint64_t(1) << 48 : uint64_t(1) << 28;
    if (lba >= limit) {
        KX_LOG_THIS(Log::llWarning) << "Attempt to set LBA to " << lba
                                    << (F48Bit ? " - Doesn't fit in 48 bits" : " - Doesn't fit in 28 bits");
        return false;
    }
    FInput[Reg::regLBALow] = static_cast<uint8_t>(lba);
    FInput[Reg::regLBAMid] = static_cast<uint8_t>(lba >> 8);
    FInput[Reg::regLBAHigh] = static_cast<uint8_t>(lba >> 16);
    if (F48Bit) {
        FInputPrevious[Reg::regLBALow] = static_cast<uint8_t>(lba >> 24);
        FInputPrevious[Reg::regLBAMid] = static_cast<uint8_t>(lba >> 32);
        FInputPrevious[Reg::regLBAHigh] = static_cast<uint8_t>(lba >> 40);
    } else {
        FInput[Reg::regDevice] = static_cast<uint8_t>((FInput[Reg::regDevice] & 0xF0) | ((lba >> 24) & 0x0F));
    }
    return true;
}

uint64_t ATACommand::getTFLBA() const
{
    return lbaOf(FInput, FInputPrevious, F48Bit, Reg::regLBALow, Reg::regLBAMid, Reg::regLBAHigh, Reg::regDevice);
}

uint64_t ATACommand::getReturnedLBA() const
{
    return lbaOf(FReturned, FReturnedPrevious, F48Bit, Ret::retLBALow, Ret::retLBAMid, Ret::retLBAHigh,
                 Ret::retDevice);
}

bool ATACommand::setTFCount(uint32_t count)
{
    const uint32_t limit = F48Bit ? 0x10000 : 0x100;
    if (count >= limit) {
        KX_LOG_THIS(Log::llWarning) << "Attempt to set SectorCount to " << count
                                    << (F48Bit ? " - Doesn't fit in 16 bits" : " - Doesn't fit in 8 bits");
        return false;
    }
    FInput[Reg::regSectorCount] = static_cast<uint8_t>(count);
    if (F48Bit)
        FInputPrevious[Reg::regSectorCount] = static_cast<uint8_t>(count >> 8);
    return true;
}

uint32_t ATACommand::getTFCount() const
{
    return F48Bit ? uint32_t(FInputPrevious[Reg::regSectorCount]) << 8 | FInput[Reg::regSectorCount]
                  : FInput[Reg::regSectorCount];
}

uint32_t ATACommand::getReturnedCount() const
{
    return F48Bit ? uint32_t(FReturnedPrevious[Ret::retSectorCount]) << 8 | FReturned[Ret::retSectorCount]
                  : FReturned[Ret::retSectorCount];
}

void ATACommand::setMasterSlave(EATAMasterSlave value)
{
    FMasterSlave = value;
    uint8_t& device = FInput[Reg::regDevice];
    device = static_cast<uint8_t>(value == amsSlave ? device | 0x10 : device & ~0x10);
}

void ATACommand::setDeviceUpperBits(uint8_t bits)
{
    uint8_t& device = FInput[Reg::regDevice];
    device = static_cast<uint8_t>((device & 0x1F) | (bits & 0xE0));
}

uint8_t ATACommand::getDeviceUpperBits() const
{
    return FInput[Reg::regDevice] & 0xE0;
}

void ATACommand::setBufferSectors(uint16_t sectors)
{
    if (sectors == FBufferSectors)
        return;
    std::unique_ptr<uint8_t, FreeBuffer> fresh;
    if (sectors != 0) {
        const size_t bytes = size_t(sectors) * kSectorBytes;
        // aligned_alloc wants whole alignment units.
        const size_t allocated = (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
        fresh.reset(static_cast<uint8_t*>(std::aligned_alloc(kBufferAlignment, allocated)));
        if (fresh) {
            std::memset(fresh.get(), 0, bytes);
            const size_t kept = size_t(std::min(sectors, FBufferSectors)) * kSectorBytes;
            if (kept != 0)
                std::memcpy(fresh.get(), FBuffer.get(), kept);
        } else {
            KX_LOG_THIS(Log::llError) << "No memory for " << bytes << " bytes of command data";
            sectors = 0;
        }
    }
    FBuffer = std::move(fresh);
    FBufferSectors = sectors;
}

ATACommandIdentifyDevice::ATACommandIdentifyDevice()
    : ATACommand(acIdentifyDevice, true, EDataDirection::FromDevice, false, false)
{
    setBufferSectors(1);
    FInput[regSectorCount] = 1;
}

const char* ATACommandCodeName(uint32_t opcode)
{
    for (const CommandName& entry : kCommandNames)
        if (entry.FOpcode == opcode)
            return entry.FName;
    return "<UNKNOWN>";
}

std::string identifyString(const uint8_t* data, size_t words)
{
    std::string text;
    for (size_t i = 0; i < words; ++i) {
        const uint8_t first = data[2 * i + 1];
        if (first == 0)
            break;
        text.push_back(static_cast<char>(first));
        const uint8_t second = data[2 * i];
        if (second == 0)
            break;
        text.push_back(static_cast<char>(second));
    }
    return Utils::trim(text);
}

}  // namespace DevOp
