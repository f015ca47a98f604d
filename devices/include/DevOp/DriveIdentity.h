#pragma once
// What a drive says about itself, decoded from the raw answers: ATA IDENTIFY DEVICE (512
// bytes, byte-swapped text words), SCSI standard INQUIRY and NVMe Identify Controller (4096
// bytes). Every length is checked against the bytes given: the answers come from hardware and
// bridges that get them wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace DevOp
{

constexpr size_t kATAIdentifyBytes = 512;
constexpr size_t kNVMEIdentifyBytes = 4096;

struct ATAIdentity
{
    std::string FModel;
    std::string FSerial;
    std::string FFirmware;
    uint16_t FMajorVersion = 0;  ///< word 80
    uint16_t FMinorVersion = 0;  ///< word 81
    bool F48Bit = false;         ///< word 83 bit 10
    uint64_t FSectors = 0;       ///< user-addressable sectors (words 100-103 with 48-bit, else 60-61)
};

/// Nothing when fewer than 512 bytes are given.
std::optional<ATAIdentity> decodeATAIdentify(std::span<const uint8_t> data);

struct SCSIInquiry
{
    uint8_t FPeripheralType = 0x1f;  ///< byte 0 bits 4-0
    uint8_t FQualifier = 0;          ///< byte 0 bits 7-5
    bool FRemovable = false;
    std::string FVendor;
    std::string FProduct;
    std::string FRevision;
};

/// Nothing when the answer is shorter than the 36 bytes of the standard part.
std::optional<SCSIInquiry> decodeSCSIInquiry(std::span<const uint8_t> data);

struct NVMEIdentity
{
    uint16_t FVendorId = 0;
    std::string FModel;
    std::string FSerial;
    std::string FFirmware;
};

/// Nothing when fewer than 4096 bytes are given.
std::optional<NVMEIdentity> decodeNVMEIdentify(std::span<const uint8_t> data);

/// A fixed-width text field of a drive answer: NULs and control characters dropped, leading
/// and trailing spaces cut.
std::string driveText(const uint8_t* bytes, size_t length);

}  // namespace DevOp
