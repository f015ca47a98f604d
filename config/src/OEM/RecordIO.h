#pragma once
// Field readers and writers of the OEM block's records. Every read asks the stream for the
// exact bytes of one field and fails on a short read; every write must be taken in full.

#include "Utils/SequentialInStream.h"
#include "Utils/SequentialOutStream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace OEM::RecordIO
{

/// Names, texts, list items and counts have 16-bit length fields.
constexpr uint32_t kMaxFieldLength = 0xFFFF;

[[nodiscard]] inline bool readExact(Utils::SequentialInStream& stream, void* buffer, uint32_t count)
{
    return count == 0 || stream.read(buffer, count) == count;
}

/// Reads tag.size() bytes and compares them with the tag.
[[nodiscard]] bool readTag(Utils::SequentialInStream& stream, std::string_view tag);
[[nodiscard]] bool readU8(Utils::SequentialInStream& stream, uint8_t& value);
[[nodiscard]] bool readU16(Utils::SequentialInStream& stream, uint16_t& value);
/// A 16-bit length and that many bytes; the text ends at its first zero byte, if any.
[[nodiscard]] bool readText(Utils::SequentialInStream& stream, std::string& text);
/// A text split at its first "|" into name and type (no "|": empty type).
[[nodiscard]] bool readName(Utils::SequentialInStream& stream, std::string& name, std::string& type);

[[nodiscard]] inline bool writeExact(Utils::SequentialOutStream& stream, const void* data, uint32_t count)
{
    return count == 0 || stream.write(data, count) == count;
}
[[nodiscard]] inline bool writeTag(Utils::SequentialOutStream& stream, std::string_view tag)
{
    return writeExact(stream, tag.data(), static_cast<uint32_t>(tag.size()));
}
[[nodiscard]] bool writeU8(Utils::SequentialOutStream& stream, uint8_t value);
/// False for a count above 65535.
[[nodiscard]] bool writeU16(Utils::SequentialOutStream& stream, size_t value);
/// The 16-bit length and the bytes; false for a text above 65535 bytes.
[[nodiscard]] bool writeText(Utils::SequentialOutStream& stream, std::string_view text);
/// The name, followed by "|" and the type when the type is not empty, as one text.
[[nodiscard]] bool writeName(Utils::SequentialOutStream& stream, const std::string& name,
                             const std::string& type);

}  // namespace OEM::RecordIO
