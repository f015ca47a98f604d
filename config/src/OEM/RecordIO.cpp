/*
 * Writes a record's length-prefixed fields in big-endian order.
 */
#include "RecordIO.h"

#include "Utils/ByteOrder.h"

#include <cstring>

namespace OEM::RecordIO
{

bool writeU8(Utils::SequentialOutStream& stream, uint8_t value)
{
    return writeExact(stream, &value, 1);
}

bool writeU16(Utils::SequentialOutStream& stream, size_t value)
{
    // Without this check the cast would wrap: 65536 would be stored as 0 and a reader would lose
    // its place.
    if (value > kMaxFieldLength)
        return false;
    uint8_t bytes[2];
    Utils::toBigEndian16(static_cast<uint16_t>(value), bytes);
    return writeExact(stream, bytes, sizeof(bytes));
}

bool writeText(Utils::SequentialOutStream& stream, std::string_view text)
{
    return writeU16(stream, text.size()) &&
           writeExact(stream, text.data(), static_cast<uint32_t>(text.size()));
}

bool writeName(Utils::SequentialOutStream& stream, const std::string& name, const std::string& type)
{
    if (type.empty())
        return writeText(stream, name);
    std::string full;
    full.reserve(name.size() + 1 + type.size());
    // One length field covers both parts: "ab" with type "c" becomes "ab|c", length 4.
    full.append(name).append(1, '|').append(type);
    return writeText(stream, full);
}

}  // namespace OEM::RecordIO
