#include "OEM/Value.h"

#include "RecordIO.h"
#include "Utils/ByteOrder.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace OEM
{
namespace
{
using namespace RecordIO;

constexpr std::string_view kValueBegin = "VB";
constexpr std::string_view kValueEnd = "VE";
/// A blob is read in pieces of at most this many bytes, so that memory grows only with the
/// bytes the stream really delivers, whatever length the record claims.
constexpr uint32_t kBlobPiece = 1u << 20;
/// The list's "no selection" on disk.
constexpr uint16_t kNoSelection = 0xFFFF;

bool readList(Utils::SequentialInStream& stream, std::vector<std::string>& items, int32_t& selected)
{
    uint16_t count = 0;
    if (!readU16(stream, count))
        return false;
    // Grown item by item: the count alone is no reason to reserve memory.
    for (uint16_t i = 0; i < count; ++i)
        if (!readText(stream, items.emplace_back()))
            return false;
    uint16_t index = 0;
    if (!readU16(stream, index))
        return false;
    selected = index;  // beyond the list (0xFFFF among them): the constructor drops it
    return true;
}

bool readBlob(Utils::SequentialInStream& stream, std::vector<uint8_t>& bytes)
{
    uint8_t field[4];
    if (!readExact(stream, field, sizeof(field)))
        return false;
    const uint32_t length = Utils::fromBigEndian32(field);
    while (bytes.size() < length) {
        const uint32_t piece = std::min<uint32_t>(kBlobPiece, length - static_cast<uint32_t>(bytes.size()));
        const size_t offset = bytes.size();
        bytes.resize(offset + piece);
        if (!readExact(stream, bytes.data() + offset, piece))
            return false;
    }
    return true;
}

/// The payload of the kind; nothing when it is malformed or cut short.
std::optional<TypedValue> readPayload(Utils::SequentialInStream& stream, uint8_t kind)
{
    uint8_t bytes[8];
    switch (kind) {
    case vkBool:
        if (!readExact(stream, bytes, 1) || bytes[0] > 1)
            return std::nullopt;
        return TypedValue(bytes[0] == 1);
    case vkInt32:
        if (!readExact(stream, bytes, 4))
            return std::nullopt;
        return TypedValue(static_cast<int32_t>(Utils::fromBigEndian32(bytes)));
    case vkInt64:
        if (!readExact(stream, bytes, 8))
            return std::nullopt;
        return TypedValue(static_cast<int64_t>(Utils::fromBigEndian64(bytes)));
    case vkFloat:
        if (!readExact(stream, bytes, 4))
            return std::nullopt;
        return TypedValue(Utils::fromBigEndianFloat(bytes));
    case vkDouble:
        if (!readExact(stream, bytes, 8))
            return std::nullopt;
        return TypedValue(Utils::fromBigEndianDouble(bytes));
    case vkString: {
        std::string text;
        if (!readText(stream, text))
            return std::nullopt;
        return TypedValue(std::move(text));
    }
    case vkStringList: {
        std::vector<std::string> items;
        int32_t selected = -1;
        if (!readList(stream, items, selected))
            return std::nullopt;
        return TypedValue(std::move(items), selected);
    }
    case vkBlob: {
        std::vector<uint8_t> blob;
        if (!readBlob(stream, blob))
            return std::nullopt;
        return TypedValue(std::move(blob));
    }
    default:
        return std::nullopt;
    }
}

bool writePayload(Utils::SequentialOutStream& stream, const TypedValue& value)
{
    uint8_t bytes[8];
    switch (value.kind()) {
    case vkBool:
        return writeU8(stream, value.asBool() ? 1 : 0);
    case vkInt32:
        Utils::toBigEndian32(static_cast<uint32_t>(value.asInt32()), bytes);
        return writeExact(stream, bytes, 4);
    case vkInt64:
        Utils::toBigEndian64(static_cast<uint64_t>(value.asInt64()), bytes);
        return writeExact(stream, bytes, 8);
    case vkFloat:
        Utils::toBigEndianFloat(value.asFloat(), bytes);
        return writeExact(stream, bytes, 4);
    case vkDouble:
        Utils::toBigEndianDouble(value.asDouble(), bytes);
        return writeExact(stream, bytes, 8);
    case vkString:
        return writeText(stream, value.asString());
    case vkStringList: {
        const int32_t count = value.listCount();
        if (!writeU16(stream, static_cast<size_t>(count)))
            return false;
        for (int32_t i = 0; i < count; ++i)
            if (!writeText(stream, value.listItem(i)))
                return false;
        const int32_t selected = value.selectedIndex();
        return writeU16(stream, selected < 0 ? kNoSelection : static_cast<size_t>(selected));
    }
    case vkBlob:
        Utils::toBigEndian32(value.blobSize(), bytes);
        return writeExact(stream, bytes, 4) && writeExact(stream, value.blobData(), value.blobSize());
    }
    return false;
}
}  // namespace

Value::Value(Group* parent, std::string name, std::string type, TypedValue value)
    : FParent(parent), FName(std::move(name)), FType(std::move(type)), FValue(std::move(value))
{
}

std::unique_ptr<Value> Value::read(Utils::SequentialInStream& stream)
{
    uint8_t kind = 0;
    std::string name, type;
    if (!readTag(stream, kValueBegin) || !readU8(stream, kind) || !readName(stream, name, type))
        return nullptr;
    if (kind > vkBlob)
        return nullptr;
    std::optional<TypedValue> payload = readPayload(stream, kind);
    if (!payload || !readTag(stream, kValueEnd))
        return nullptr;
    return std::make_unique<Value>(nullptr, std::move(name), std::move(type), std::move(*payload));
}

bool Value::write(Utils::SequentialOutStream& stream) const
{
    return writeTag(stream, kValueBegin) && writeU8(stream, static_cast<uint8_t>(FValue.kind())) &&
           writeName(stream, FName, FType) && writePayload(stream, FValue) && writeTag(stream, kValueEnd);
}

}  // namespace OEM
