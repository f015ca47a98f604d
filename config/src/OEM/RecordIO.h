#pragma once
// Field readers and writers of the OEM block's records. A read asks the stream for exactly
// the bytes of the fields it needs and fails on a short read; every write must be taken in
// full.

#include "Utils/ByteOrder.h"
#include "Utils/SequentialInStream.h"
#include "Utils/SequentialOutStream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace OEM::RecordIO
{

/// Names, texts, list items and counts have 16-bit length fields.
constexpr uint32_t kMaxFieldLength = 0xFFFF;

[[nodiscard]] inline bool readExact(Utils::SequentialInStream& stream, void* buffer, uint32_t count)
{
    return count == 0 || stream.read(buffer, count) == count;
}

/// Reads a run of adjacent fields with one request to the stream, then hands them out one by
/// one: a record's fixed fields and the bytes whose lengths are already known arrive
/// together, never more than the record holds. The caller asks for no more fields than it
/// filled; a short read fails the fill.
class FieldReader
{
public:
    explicit FieldReader(Utils::SequentialInStream& stream) : FStream(stream) {}
    FieldReader(const FieldReader&) = delete;
    FieldReader& operator=(const FieldReader&) = delete;

    /// Reads the next count bytes of the stream; what the last fill held is gone.
    [[nodiscard]] bool fill(uint32_t count)
    {
        FData = FLocal;
        if (count > sizeof(FLocal)) {
            FHeap.resize(count);
            FData = FHeap.data();
        }
        FPosition = 0;
        return readExact(FStream, FData, count);
    }

    [[nodiscard]] bool tag(std::string_view expected)
    {
        const bool same = std::memcmp(FData + FPosition, expected.data(), expected.size()) == 0;
        FPosition += expected.size();
        return same;
    }
    uint8_t u8() { return FData[FPosition++]; }
    uint16_t u16() { return Utils::fromBigEndian16(take(2)); }
    uint32_t u32() { return Utils::fromBigEndian32(take(4)); }
    uint64_t u64() { return Utils::fromBigEndian64(take(8)); }
    const uint8_t* take(size_t count)
    {
        const uint8_t* bytes = FData + FPosition;
        FPosition += count;
        return bytes;
    }
    /// count bytes as a text that ends at its first zero byte, if any.
    void text(size_t count, std::string& out)
    {
        const auto* bytes = reinterpret_cast<const char*>(take(count));
        out.assign(bytes, textLength(bytes, count));
    }
    /// count bytes as a text split at its first "|" into name and type (no "|": no type).
    void name(size_t count, std::string& name, std::string& type)
    {
        const auto* bytes = reinterpret_cast<const char*>(take(count));
        const size_t length = textLength(bytes, count);
        // Names are short: a plain loop beats a library call here.
        size_t bar = 0;
        while (bar < length && bytes[bar] != '|')
            ++bar;
        name.assign(bytes, bar);
        if (bar < length)
            type.assign(bytes + bar + 1, length - bar - 1);
        else
            type.clear();
    }

private:
    static size_t textLength(const char* bytes, size_t count)
    {
        size_t length = 0;
        while (length < count && bytes[length] != '\0')
            ++length;
        return length;
    }

    Utils::SequentialInStream& FStream;
    uint8_t* FData = FLocal;
    size_t FPosition = 0;
    /// Fields of most records fit here; longer runs (long names and texts) go to FHeap.
    uint8_t FLocal[128];
    std::vector<uint8_t> FHeap;
};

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
