#pragma once
// Byte order of multi-byte values in a file, as file-information records and the TIFF reader
// report it, and the readers of unsigned values in a byte order known only at run time.

#include "Utils/ByteOrder.h"

#include <cstdint>
#include <iosfwd>

namespace Log
{
class ObjectDescriber;
}

namespace FileInf
{

enum EByteOrder : int32_t
{
    UnknownByteOrder = 0,
    LSB = 1,  ///< little-endian ("II" in TIFF)
    MSB = 2,  ///< big-endian ("MM" in TIFF)
};

/// Unsigned values stored in order: LSB is little-endian, anything else big-endian. The caller
/// guarantees that the bytes exist.
inline uint16_t readUInt16(EByteOrder order, const uint8_t* bytes)
{
    return order == LSB ? Utils::fromLittleEndian16(bytes) : Utils::fromBigEndian16(bytes);
}
inline uint32_t readUInt32(EByteOrder order, const uint8_t* bytes)
{
    return order == LSB ? Utils::fromLittleEndian32(bytes) : Utils::fromBigEndian32(bytes);
}
inline uint64_t readUInt64(EByteOrder order, const uint8_t* bytes)
{
    return order == LSB ? Utils::fromLittleEndian64(bytes) : Utils::fromBigEndian64(bytes);
}

/// "Unknown", "LSB", "MSB"; "Undefined" for any other value.
const char* getByteOrderName(EByteOrder order);

/// Writes getByteOrderName(order) to the stream.
std::ostream& printByteOrder(std::ostream& out, EByteOrder order);

/// Object descriptions show byte orders by the same words.
void describe(EByteOrder order, Log::ObjectDescriber& describer);

}  // namespace FileInf
