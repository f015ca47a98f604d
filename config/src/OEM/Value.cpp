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

/// What a value record holds between its name and the next length still to be read: the
/// payload and "VE" for flags and numbers, the length or count field for the others.
constexpr uint32_t kAfterName[] = {1 + 2, 4 + 2, 8 + 2, 4 + 2, 8 + 2, 2, 2, 4};

bool readList(FieldReader& fields, std::vector<std::string>& items, int32_t& selected)
{
    const uint16_t count = fields.u16();
    // Grown item by item: the count alone is no reason to reserve memory.
    for (uint16_t i = 0; i < count; ++i) {
        if (!fields.fill(2))
            return false;
        const uint16_t length = fields.u16();
        if (!fields.fill(length))
            return false;
        fields.text(length, items.emplace_back());
    }
    if (!fields.fill(4))
        return false;
    selected = fields.u16();  // beyond the list (0xFFFF among them): the constructor drops it
    return fields.tag(kValueEnd);
}

bool readBlob(FieldReader& fields, Utils::SequentialInStream& stream, std::vector<uint8_t>& bytes)
{
    const uint32_t length = fields.u32();
    while (bytes.size() < length) {
        const uint32_t piece = std::min<uint32_t>(kBlobPiece, length - static_cast<uint32_t>(bytes.size()));
        const size_t offset = bytes.size();
        bytes.resize(offset + piece);
        if (!readExact(stream, bytes.data() + offset, piece))
            return false;
    }
    return fields.fill(2) && fields.tag(kValueEnd);
}

/// The payload of the kind and the closing "VE" (what kAfterName names is in the reader);
/// nothing when it is malformed or cut short.
std::optional<TypedValue> readPayload(FieldReader& fields, Utils::SequentialInStream& stream, uint8_t kind)
{
    std::optional<TypedValue> value;
    switch (kind) {
    case vkBool: {
        const uint8_t flag = fields.u8();
        if (flag > 1)
            return std::nullopt;
        value.emplace(flag == 1);
        break;
    }
    case vkInt32: value.emplace(static_cast<int32_t>(fields.u32())); break;
    case vkInt64: value.emplace(static_cast<int64_t>(fields.u64())); break;
    case vkFloat: value.emplace(Utils::fromBigEndianFloat(fields.take(4))); break;
    case vkDouble: value.emplace(Utils::fromBigEndianDouble(fields.take(8))); break;
    case vkString: {
        const uint16_t length = fields.u16();
        std::string text;
        if (!fields.fill(length + 2u))
            return std::nullopt;
        fields.text(length, text);
        value.emplace(std::move(text));
        break;
    }
    case vkStringList: {
        std::vector<std::string> items;
        int32_t selected = -1;
        if (!readList(fields, items, selected))
            return std::nullopt;
        return TypedValue(std::move(items), selected);
    }
    case vkBlob: {
        std::vector<uint8_t> blob;
        if (!readBlob(fields, stream, blob))
            return std::nullopt;
        return TypedValue(std::move(blob));
    }
    default:
        return std::nullopt;
    }
    if (!fields.tag(kValueEnd))
        return std::nullopt;
    return value;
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

Value::Value(Group* parent, const std::string& name, const std::string& type, const TypedValue& value)
    : FParent(parent), FName(name), FType(type), FValue(value)
{
}

Value::Value(Group* parent, std::string&& name, std::string&& type, TypedValue&& value)
    : FParent(parent), FName(std::move(name)), FType(std::move(type)), FValue(std::move(value))
{
}

std::unique_ptr<Value> Value::read(Utils::SequentialInStream& stream)
{
    FieldReader fields(stream);
    if (!fields.fill(5) || !fields.tag(kValueBegin))
        return nullptr;
    const uint8_t kind = fields.u8();
    const uint16_t nameLength = fields.u16();
    if (kind > vkBlob || !fields.fill(nameLength + kAfterName[kind]))
        return nullptr;
    std::string name, type;
    fields.name(nameLength, name, type);
    std::optional<TypedValue> payload = readPayload(fields, stream, kind);
    if (!payload)
        return nullptr;
    return std::make_unique<Value>(nullptr, std::move(name), std::move(type), std::move(*payload));
}

bool Value::write(Utils::SequentialOutStream& stream) const
{
    return writeTag(stream, kValueBegin) && writeU8(stream, static_cast<uint8_t>(FValue.kind())) &&
           writeName(stream, FName, FType) && writePayload(stream, FValue) && writeTag(stream, kValueEnd);
}

}  // namespace OEM
