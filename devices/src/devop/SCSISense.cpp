/*
 * Decodes the sense data of a SCSI answer and gives names to the codes in it. The constructor
 * copies the bytes and calls decode, which picks the fixed or the descriptor layout by the
 * response code; the descriptor layout then walks a list of records, one of which carries the ATA
 * registers. Truncated data is logged, and the fields read up to that point stay usable. FDecoded
 * tells whether the layout was recognised and long enough for its basic fields.
 */
#include "DevOp/SCSISense.h"

#include "Log/Log.h"

#include <cstdio>

namespace DevOp
{
namespace
{

// Fixed sense is read up to byte 17, so 18 bytes are the least that can be decoded.
constexpr size_t kFixedMinimum = 18;
constexpr size_t kDescriptorHeader = 8;
constexpr uint8_t kSenseKeySpecificDescriptor = 2;
constexpr uint8_t kAtaStatusReturnDescriptor = 9;
constexpr uint8_t kAtaStatusReturnLength = 12;

std::string hex2(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// Writes two lower-case digits per byte with spaces between: 0x0A, 0xFF gives "0a ff". A length of
// zero gives an empty string and bytes is not read.
std::string hexBytes(const uint8_t* bytes, size_t length)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i != 0)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

// With a null pointer or zero length only the status is stored. decode reads the first byte
// without a check, so it must not be called on empty data.
SCSISense::SCSISense(uint8_t status, const uint8_t* sense, size_t length)
{
    FStatus = status;
    if (sense != nullptr && length != 0) {
        FSenseData.assign(sense, sense + length);
        decode();
    }
}

void SCSISense::clear()
{
    FStatus = 0;
    FResponse = 0;
    FKey = 0;
    FDataDescriptorType = sddtNone;
    ASC = 0;
    ASQ = 0;
    FDeferred = false;
    FDecoded = false;
    FValid = false;
    FFilemark = false;
    FEOM = false;
    FILI = false;
    FAdditionalLength = 0;
    FSKSV = false;
    FSenseKeySpecific = {};
    FATAReturn = {};
}

void SCSISense::decode()
{
    FDecoded = true;
    // Bit 7 is not part of the response code; in fixed sense it is the valid flag. A first byte of
    // 0xF0 therefore gives 0x70 and is decoded as current fixed sense.
    switch (FSenseData[0] & 0x7f) {
    case 0x71: FDeferred = true; [[fallthrough]];
    case 0x70: decodeFixedSenseData(); break;
    case 0x73: FDeferred = true; [[fallthrough]];
    case 0x72: decodeDescriptorSenseData(); break;
    default: FDecoded = false; break;
    }
}

void SCSISense::decodeFixedSenseData()
{
    const std::vector<uint8_t>& d = FSenseData;
    if (d.size() < kFixedMinimum) {
        FDecoded = false;
        KX_LOG_THIS(Log::llError) << "Fixed sense data too short: " << d.size() << " bytes";
        return;
    }
    FResponse = d[0] & 0x7f;
    FValid = (d[0] & 0x80) != 0;
    FFilemark = (d[2] & 0x80) != 0;
    FEOM = (d[2] & 0x40) != 0;
    FILI = (d[2] & 0x20) != 0;
    FKey = d[2] & 0x0f;
    FAdditionalLength = d[7];
    ASC = d[12];
    ASQ = d[13];
    FSKSV = (d[15] & 0x80) != 0;
    FSenseKeySpecific = {static_cast<uint8_t>(d[15] & 0x7f), d[16], d[17]};
    if (FAdditionalLength == 0)
        return;
    // The additional length counts from byte 8, so a value of 10 means 18 bytes in total. Too
    // little data is only logged, because the fields above lie within the 18 bytes already
    // checked.
    if (d.size() < size_t(FAdditionalLength) + 8) {
        KX_LOG_THIS(Log::llError) << "Sense data too short, expected " << (FAdditionalLength + 8)
                                  << ", provided " << d.size();
    }
    if (d.size() > kFixedMinimum)
        FAdditionalBytes.assign(d.begin() + kFixedMinimum, d.end());
}

void SCSISense::decodeDescriptorSenseData()
{
    const std::vector<uint8_t>& d = FSenseData;
    if (d.size() < kDescriptorHeader) {
        FDecoded = false;
        KX_LOG_THIS(Log::llError) << "Fixed sense data too short: " << d.size() << " bytes";
        return;
    }
    FResponse = d[0] & 0x7f;
    FKey = d[1] & 0x0f;
    ASC = d[2];
    ASQ = d[3];
    FAdditionalLength = d[7];
    // The descriptors are skipped if the data is cut short, but the key, ASC and ASQ from the
    // header remain valid and FDecoded stays true.
    if (d.size() < size_t(FAdditionalLength) + kDescriptorHeader) {
        KX_LOG_THIS(Log::llError) << "Additional sense data too short:" << FAdditionalLength
                                  << " expected, " << (d.size() - kDescriptorHeader) << " provided";
        return;
    }
    size_t position = kDescriptorHeader;
    // decodeDescriptor moves position itself, by at least two bytes on success, so the loop ends.
    // An ATA descriptor at 8 with length 12 moves it to 22, the end of a 22-byte answer.
    while (position < d.size() && decodeDescriptor(position)) {
    }
}

// Handles the descriptor at position and moves past it. False ends the walk and leaves position as
// it was.
bool SCSISense::decodeDescriptor(size_t& position)
{
    const std::vector<uint8_t>& d = FSenseData;
    // The type and length bytes must both be present before they are read.
    if (d.size() - position < 2)
        return false;
    const uint8_t type = d[position];
    const size_t length = d[position + 1];
    // The length byte does not count the two bytes before the body, hence the 2 here and in the
    // step at the end.
    const size_t available = d.size() - position - 2;
    if (length > available) {
        KX_LOG_THIS(Log::llError) << "Sense data at " << position << " indicates " << length
                                  << " expected bytes, only " << available << " available";
        return false;
    }
    const uint8_t* descriptor = d.data() + position;
    // A body of 5 bytes makes the descriptor 7 bytes long, so index 6 is the last one that may be
    // read.
    if (type == kSenseKeySpecificDescriptor && length >= 5) {
        FSKSV = (descriptor[4] & 0x80) != 0;
        FSenseKeySpecific = {static_cast<uint8_t>(descriptor[4] & 0x7f), descriptor[5], descriptor[6]};
    } else if (type == kAtaStatusReturnDescriptor) {
        // The exact length guarantees 14 bytes, which covers index 13, the status.
        if (length == kAtaStatusReturnLength) {
            const bool extend = (descriptor[2] & 0x01) != 0;
            FATAReturn[0] = descriptor[3];   // error
            FATAReturn[1] = descriptor[5];   // sector count (7:0)
            FATAReturn[2] = descriptor[7];   // LBA low (7:0)
            FATAReturn[3] = descriptor[9];   // LBA mid (7:0)
            FATAReturn[4] = descriptor[11];  // LBA high (7:0)
            FATAReturn[5] = descriptor[12];  // device
            FATAReturn[6] = descriptor[13];  // status
            // The high bytes go seven places after their low bytes: sector count at 1 and 8, LBA
            // low at 2 and 9. Users of FATAReturn split it at index 7 into current and previous
            // registers, so both sides must keep this layout.
            if (extend) {
                FATAReturn[8] = descriptor[4];
                FATAReturn[9] = descriptor[6];
                FATAReturn[10] = descriptor[8];
                FATAReturn[11] = descriptor[10];
            }
        } else {
            KX_LOG_THIS(Log::llError) << "Unexpected length " << length << " of ATA return sense data";
        }
    } else if (type > kAtaStatusReturnDescriptor) {
        KX_LOG_THIS(Log::llError) << "Unhandled sense data descriptor type " << int(type);
    }
    // Descriptors that were not used, whether of another type or of an unexpected length, are
    // stepped over in the same way, so later ones are still read.
    position += length + 2;
    return true;
}

// Data that could not be decoded is shown as raw bytes, since the named fields would say nothing
// about it.
std::string SCSISense::toText() const
{
    if (!FDecoded)
        return "Not decoded: " + hexBytes(FSenseData.data(), FSenseData.size());
    if (FSenseData.empty())
        return "Empty sense data";
    return std::string(SCSISenseResponseName(FResponse)) + " ASC " + hex2(ASC) + " ASQ " + hex2(ASQ) +
           " SK " + SCSISenseKeyName(FKey) + " Data: " + hexBytes(FSenseData.data(), FSenseData.size());
}

void SCSISense::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FStatus", SCSIStatusName(FStatus));
    describer.field("FResponse", SCSISenseResponseName(FResponse));
    describer.field("FKey", SCSISenseKeyName(FKey));
    describer.field("FDataDescriptorType", FDataDescriptorType);
    describer.field("ASC", hex2(ASC));
    describer.field("ASQ", hex2(ASQ));
}

// Also supplies the name that SCSICommand writes to logs, so an opcode absent here shows up as
// "<UNKNOWN>".
const char* SCSICommandCodeName(uint32_t opcode)
{
    switch (opcode) {
    case 0x03: return "REQUEST SENSE";
    case 0x12: return "INQUIRY";
    case 0x28: return "READ(10)";
    case 0x2A: return "WRITE(10)";
    case 0x85: return "ATA PASS THROUGH 16";
    case 0xA1: return "ATA PASS THROUGH 12";
    case 0xCC: return "PSEUDO ATA PASSTHROUGH";
    case 0xD1: return "HALCYRON CMD56";
    default: return "<UNKNOWN>";
    }
}

const char* SCSIStatusName(uint32_t status)
{
    switch (status) {
    case 0x00: return "OK";
    case 0x02: return "CHECK CONDITION";
    case 0x04: return "CONDITION MET";
    case 0x08: return "BUSY";
    case 0x10: return "INTERMEDIATE";
    case 0x14: return "INTERMEDIATE CONDITION MET";
    case 0x18: return "RESERVATION CONFLICT";
    case 0x22: return "COMMAND TERMINATED";
    case 0x28: return "QUEUE FULL";
    case 0x30: return "ACA ACTIVE";
    case 0x40: return "TASK ABORTED";
    default: return "<UNKNOWN>";
    }
}

// Expects the code without bit 7, which is how both decoders store it in FResponse.
const char* SCSISenseResponseName(uint32_t response)
{
    switch (response) {
    case 0x70: return "CURRENT FIXED";
    case 0x71: return "DEFERRED FIXED";
    case 0x72: return "CURRENT DESCRIPTOR";
    case 0x73: return "DEFERRED DESCRIPTOR";
    case 0x7F: return "VENDOR SPECIFIC";
    default: return "<UNKNOWN>";
    }
}

const char* SCSISenseKeyName(uint32_t key)
{
    // The index is the sense key: 5 gives "ILLEGAL REQUEST". The placeholder at 12 keeps 13 and 14
    // in their places, and 15 lies past the end and falls to the default.
    static constexpr const char* kNames[] = {
        "NO SENSE",        "RECOVERED ERROR", "NOT READY",       "MEDIUM ERROR",    "HARDWARE ERROR",
        "ILLEGAL REQUEST", "UNIT ATTENTION",  "DATA PROTECT",    "BLANK CHECK",     "VENDOR SPECIFIC",
        "COPY ABORTED",    "ABORTED COMMAND", "<UNKNOWN>",       "VOLUME OVERFLOW", "MISCOMPARE",
    };
    return key < std::size(kNames) ? kNames[key] : "<UNKNOWN>";
}

}  // namespace DevOp
