#pragma once
// Sense data of a SCSI command, fixed or descriptor format, with the ATA Status Return
// descriptor that carries an ATA command's registers back through ATA PASS-THROUGH; and the
// name tables of SCSI opcodes, status bytes, sense response codes and sense keys.

#include "Log/ObjectDescriber.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DevOp
{

enum ESCSISenseDataDescriptorType : int32_t
{
    sddtNone = 255,
};

class SCSISense
{
public:
    SCSISense() = default;
    /// Stores the status and, when there are bytes, decodes them.
    SCSISense(uint8_t status, const uint8_t* sense, size_t length);

    /// Every decoded field back to nothing; the raw bytes stay.
    void clear();
    /// "Empty sense data", "Not decoded: <bytes>" or the response, ASC, ASQ, key and bytes.
    std::string toText() const;
    /// Status, response and key by name, the descriptor type, ASC and ASQ.
    void describe(Log::ObjectDescriber& describer) const;

    std::vector<uint8_t> FSenseData;
    int32_t FStatus = 0;
    int32_t FResponse = 0;
    int32_t FKey = 0;
    int32_t FDataDescriptorType = sddtNone;
    uint8_t ASC = 0;
    uint8_t ASQ = 0;
    bool FDeferred = false;
    bool FDecoded = true;
    bool FValid = false;
    bool FFilemark = false;
    bool FEOM = false;
    bool FILI = false;
    int32_t FAdditionalLength = 0;
    bool FSKSV = false;
    std::array<uint8_t, 3> FSenseKeySpecific{};  ///< 7 bits, then two bytes
    std::vector<uint8_t> FAdditionalBytes;
    /// error, sector count, LBA low, mid, high, device, status; then the same seven previous
    /// (high-order) registers.
    std::array<uint8_t, 14> FATAReturn{};

private:
    void decode();
    void decodeFixedSenseData();
    void decodeDescriptorSenseData();
    bool decodeDescriptor(size_t& position);
};

enum ESCSIStatus : uint8_t
{
    ssGood = 0x00,
    ssCheckCondition = 0x02,
};

enum ESCSISenseKey : uint8_t
{
    skNoSense = 0,
    skRecoveredError = 1,
    skIllegalRequest = 5,
};

const char* SCSICommandCodeName(uint32_t opcode);
const char* SCSIStatusName(uint32_t status);
const char* SCSISenseResponseName(uint32_t response);
const char* SCSISenseKeyName(uint32_t key);

/// Bytes as two lower-case hexadecimal digits each, separated by single spaces.
std::string hexBytes(const uint8_t* bytes, size_t length);

}  // namespace DevOp
