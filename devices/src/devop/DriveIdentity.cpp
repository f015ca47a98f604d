/*
 * Decodes the raw identify or inquiry answers of ATA, SCSI and NVMe drives into small structures.
 * Each decoder checks the length once at the start and returns nullopt for a short answer; the
 * helpers that read words and text rely on that check and make none of their own. Text from all
 * three kinds passes through driveText, but ATA text first has the bytes of each word swapped.
 */
#include "DevOp/DriveIdentity.h"

#include <vector>

namespace DevOp
{
namespace
{

uint16_t word(std::span<const uint8_t> data, size_t index)
{
    return static_cast<uint16_t>(data[index * 2] | (data[index * 2 + 1] << 8));
}

// ATA text fields hold two characters per little-endian word, the first in the high byte.
std::string ataText(std::span<const uint8_t> data, size_t firstWord, size_t words)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(words * 2);
    for (size_t i = firstWord; i < firstWord + words; ++i) {
        bytes.push_back(data[i * 2 + 1]);
        bytes.push_back(data[i * 2]);
    }
    return driveText(bytes.data(), bytes.size());
}

}  // namespace

// Drops bytes outside printable ASCII and trims spaces at both ends, while inner spaces stay. Two
// spaces, "AB 12" and a zero byte give "AB 12"; a field of only spaces or zeros gives an empty
// string.
std::string driveText(const uint8_t* bytes, size_t length)
{
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f)
            text += static_cast<char>(bytes[i]);
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::optional<ATAIdentity> decodeATAIdentify(std::span<const uint8_t> data)
{
    if (data.size() < kATAIdentifyBytes)
        return std::nullopt;
    ATAIdentity identity;
    identity.FSerial = ataText(data, 10, 10);
    identity.FFirmware = ataText(data, 23, 4);
    identity.FModel = ataText(data, 27, 20);
    identity.FMajorVersion = word(data, 80);
    identity.FMinorVersion = word(data, 81);
    // Bit 10 reports 48-bit addressing. 0x7400 passes both tests, while 0xFFFF fails the first
    // because bit 15 is set.
    const uint16_t supported = word(data, 83);
    // Word 83 is valid only with bit 14 set and bit 15 clear.
    identity.F48Bit = (supported & 0xC000) == 0x4000 && (supported & 0x0400) != 0;
    if (identity.F48Bit) {
        // Word 100 is the least significant, so the loop starts at word 103. With word 101 =
        // 0x7470, word 100 = 0x6DB0 and the others zero, the result is 0x74706DB0, or 1953525168
        // sectors.
        for (int i = 3; i >= 0; --i)
            identity.FSectors = (identity.FSectors << 16) | word(data, 100 + static_cast<size_t>(i));
    } else {
        // Widening before the shift keeps a high word of 0x8000 or more from running into the sign
        // bit of int.
        identity.FSectors = (uint64_t(word(data, 61)) << 16) | word(data, 60);
    }
    return identity;
}

std::optional<SCSIInquiry> decodeSCSIInquiry(std::span<const uint8_t> data)
{
    constexpr size_t kStandardBytes = 36;
    if (data.size() < kStandardBytes)
        return std::nullopt;
    SCSIInquiry inquiry;
    inquiry.FPeripheralType = data[0] & 0x1f;
    inquiry.FQualifier = static_cast<uint8_t>(data[0] >> 5);
    inquiry.FRemovable = (data[1] & 0x80) != 0;
    inquiry.FVendor = driveText(data.data() + 8, 8);
    inquiry.FProduct = driveText(data.data() + 16, 16);
    inquiry.FRevision = driveText(data.data() + 32, 4);
    return inquiry;
}

std::optional<NVMEIdentity> decodeNVMEIdentify(std::span<const uint8_t> data)
{
    if (data.size() < kNVMEIdentifyBytes)
        return std::nullopt;
    NVMEIdentity identity;
    // NVMe text is stored in reading order, so unlike ATA text it needs no swap.
    identity.FVendorId = static_cast<uint16_t>(data[0] | (data[1] << 8));
    identity.FSerial = driveText(data.data() + 4, 20);
    identity.FModel = driveText(data.data() + 24, 40);
    identity.FFirmware = driveText(data.data() + 64, 8);
    return identity;
}

}  // namespace DevOp
