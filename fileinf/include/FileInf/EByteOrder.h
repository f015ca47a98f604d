#pragma once
// Byte order of multi-byte values in a file, as file-information records and the TIFF reader
// report it.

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

/// "Unknown", "LSB", "MSB"; "Undefined" for any other value.
const char* getByteOrderName(EByteOrder order);

/// Writes getByteOrderName(order) to the stream.
std::ostream& printByteOrder(std::ostream& out, EByteOrder order);

/// Object descriptions show byte orders by the same words.
void describe(EByteOrder order, Log::ObjectDescriber& describer);

}  // namespace FileInf
