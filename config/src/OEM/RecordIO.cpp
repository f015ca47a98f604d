#include "RecordIO.h"

#include "Utils/ByteOrder.h"

#include <cstring>

namespace OEM::RecordIO
{

bool readTag(Utils::SequentialInStream& stream, std::string_view tag)
{
    char bytes[8];
    if (tag.size() > sizeof(bytes) || !readExact(stream, bytes, static_cast<uint32_t>(tag.size())))
        return false;
    return std::memcmp(bytes, tag.data(), tag.size()) == 0;
}

bool readU8(Utils::SequentialInStream& stream, uint8_t& value)
{
    return readExact(stream, &value, 1);
}

bool readU16(Utils::SequentialInStream& stream, uint16_t& value)
{
    uint8_t bytes[2];
    if (!readExact(stream, bytes, sizeof(bytes)))
        return false;
    value = Utils::fromBigEndian16(bytes);
    return true;
}

bool readText(Utils::SequentialInStream& stream, std::string& text)
{
    uint16_t length = 0;
    if (!readU16(stream, length))
        return false;
    text.resize(length);
    if (!readExact(stream, text.data(), length))
        return false;
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return true;
}

bool readName(Utils::SequentialInStream& stream, std::string& name, std::string& type)
{
    if (!readText(stream, name))
        return false;
    const size_t bar = name.find('|');
    if (bar == std::string::npos) {
        type.clear();
    } else {
        type.assign(name, bar + 1);
        name.resize(bar);
    }
    return true;
}

bool writeU8(Utils::SequentialOutStream& stream, uint8_t value)
{
    return writeExact(stream, &value, 1);
}

bool writeU16(Utils::SequentialOutStream& stream, size_t value)
{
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
    full.append(name).append(1, '|').append(type);
    return writeText(stream, full);
}

}  // namespace OEM::RecordIO
