/*
 * Holds one value of a fixed kind in a variant whose alternatives are picked by the kind's number.
 * The constructor chooses the kind, and the setters here change the content but not the kind. A
 * getter of the wrong kind returns a default instead of failing, while a setter of the wrong kind
 * returns false and leaves the value as it was. String lists take part in two ways: setInt32
 * selects by index and setString by text, and the stored selection is either a valid index or -1.
 */
#include "OEM/TypedValue.h"

#include <bit>
#include <utility>

namespace OEM
{
namespace
{
// asString and listItem return references, so their "nothing" result needs a string that outlives
// the call.
const std::string kEmptyText;

// Quiet NaNs with a payload of 1, so a wrong-kind read is told apart from a stored NaN.
constexpr uint32_t kFloatDefaultBits = 0x7FC00001u;
constexpr uint64_t kDoubleDefaultBits = 0x7FF8000000000001ull;

std::vector<uint8_t> copyBytes(const void* data, uint32_t size)
{
    // A null pointer gives an empty blob even when size is not zero.
    if (data == nullptr || size == 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The sign is tested first, because a negative index cast to size_t would become a huge number.
bool inList(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }
}  // namespace

TypedValue::TypedValue(bool value) : FPayload(std::in_place_index<vkBool>, value) {}
TypedValue::TypedValue(int32_t value) : FPayload(std::in_place_index<vkInt32>, value) {}
TypedValue::TypedValue(int64_t value) : FPayload(std::in_place_index<vkInt64>, value) {}
TypedValue::TypedValue(float value) : FPayload(std::in_place_index<vkFloat>, value) {}
TypedValue::TypedValue(double value) : FPayload(std::in_place_index<vkDouble>, value) {}
TypedValue::TypedValue(std::string value) : FPayload(std::in_place_index<vkString>, std::move(value)) {}
// A null pointer becomes an empty text, as std::string cannot be built from null.
TypedValue::TypedValue(const char* value)
    : FPayload(std::in_place_index<vkString>, value ? value : "")
{
}

TypedValue::TypedValue(std::vector<std::string> items, int32_t selected)
    : FPayload(std::in_place_index<vkStringList>)
{
    List& list = std::get<vkStringList>(FPayload);
    // Checked before the move below, while items still has its size. With three items, 2 is kept
    // and 3 becomes -1.
    list.FSelected = inList(selected, items.size()) ? selected : -1;
    list.FItems = std::move(items);
}

TypedValue::TypedValue(const void* data, uint32_t size)
    : FPayload(std::in_place_index<vkBlob>, copyBytes(data, size))
{
}

TypedValue::TypedValue(std::vector<uint8_t> bytes)
    : FPayload(std::in_place_index<vkBlob>, std::move(bytes))
{
}

bool TypedValue::asBool() const
{
    const bool* value = std::get_if<vkBool>(&FPayload);
    return value ? *value : false;
}

int32_t TypedValue::asInt32() const
{
    const int32_t* value = std::get_if<vkInt32>(&FPayload);
    // A stored -1 looks the same as this default; only kind() tells them apart.
    return value ? *value : -1;
}

int64_t TypedValue::asInt64() const
{
    const int64_t* value = std::get_if<vkInt64>(&FPayload);
    return value ? *value : -1;
}

float TypedValue::asFloat() const
{
    const float* value = std::get_if<vkFloat>(&FPayload);
    // The bit cast keeps the payload. Since a NaN is unequal even to itself, a caller must compare
    // the bits, not the numbers, to recognise this default.
    return value ? *value : std::bit_cast<float>(kFloatDefaultBits);
}

double TypedValue::asDouble() const
{
    const double* value = std::get_if<vkDouble>(&FPayload);
    return value ? *value : std::bit_cast<double>(kDoubleDefaultBits);
}

const std::string& TypedValue::asString() const
{
    const std::string* value = std::get_if<vkString>(&FPayload);
    return value ? *value : kEmptyText;
}

int32_t TypedValue::listCount() const
{
    const List* list = std::get_if<vkStringList>(&FPayload);
    // An empty list gives 0, any other kind -1.
    return list ? static_cast<int32_t>(list->FItems.size()) : -1;
}

int32_t TypedValue::selectedIndex() const
{
    const List* list = std::get_if<vkStringList>(&FPayload);
    return list ? list->FSelected : -1;
}

const std::string& TypedValue::listItem(int32_t index) const
{
    const List* list = std::get_if<vkStringList>(&FPayload);
    if (!list || !inList(index, list->FItems.size()))
        return kEmptyText;
    return list->FItems[static_cast<size_t>(index)];
}

int32_t TypedValue::indexOf(const std::string& text) const
{
    const List* list = std::get_if<vkStringList>(&FPayload);
    if (!list)
        return -1;
    // The first match wins, so with equal items setString selects the earliest one.
    for (size_t i = 0; i < list->FItems.size(); ++i)
        if (list->FItems[i] == text)
            return static_cast<int32_t>(i);
    return -1;
}

const uint8_t* TypedValue::blobData() const
{
    const std::vector<uint8_t>* bytes = std::get_if<vkBlob>(&FPayload);
    // An empty blob gives null like a wrong kind does, without relying on what data() returns for
    // an empty vector.
    return (bytes && !bytes->empty()) ? bytes->data() : nullptr;
}

uint32_t TypedValue::blobSize() const
{
    const std::vector<uint8_t>* bytes = std::get_if<vkBlob>(&FPayload);
    return bytes ? static_cast<uint32_t>(bytes->size()) : 0;
}

bool TypedValue::setBool(bool value)
{
    bool* stored = std::get_if<vkBool>(&FPayload);
    if (stored)
        *stored = value;
    return stored != nullptr;
}

bool TypedValue::setInt32(int32_t value)
{
    if (int32_t* stored = std::get_if<vkInt32>(&FPayload)) {
        *stored = value;
        return true;
    }
    // On a list the number is the new selection. It must name an existing item, so -1 is refused
    // here and cannot be used to clear the selection.
    List* list = std::get_if<vkStringList>(&FPayload);
    if (!list || !inList(value, list->FItems.size()))
        return false;
    list->FSelected = value;
    return true;
}

bool TypedValue::setInt64(int64_t value)
{
    int64_t* stored = std::get_if<vkInt64>(&FPayload);
    if (stored)
        *stored = value;
    return stored != nullptr;
}

bool TypedValue::setFloat(float value)
{
    float* stored = std::get_if<vkFloat>(&FPayload);
    if (stored)
        *stored = value;
    return stored != nullptr;
}

bool TypedValue::setDouble(double value)
{
    double* stored = std::get_if<vkDouble>(&FPayload);
    if (stored)
        *stored = value;
    return stored != nullptr;
}

bool TypedValue::setString(const std::string& value)
{
    if (std::string* stored = std::get_if<vkString>(&FPayload)) {
        *stored = value;
        return true;
    }
    // indexOf gives -1 for a missing text and for a payload that is no list. An index from 0 up
    // therefore proves that the payload is a list, and the std::get below cannot throw.
    const int32_t index = indexOf(value);
    if (index < 0)
        return false;
    std::get<vkStringList>(FPayload).FSelected = index;
    return true;
}

bool TypedValue::setBlob(const void* data, uint32_t size)
{
    std::vector<uint8_t>* stored = std::get_if<vkBlob>(&FPayload);
    // The copy is complete before the old bytes are released, so data may point into this very
    // blob.
    if (stored)
        *stored = copyBytes(data, size);
    return stored != nullptr;
}

bool TypedValue::assign(const TypedValue& other)
{
    if (kind() != other.kind())
        return false;
    if (List* list = std::get_if<vkStringList>(&FPayload)) {
        const List& source = std::get<vkStringList>(other.FPayload);
        // Only the selection is taken over, and an index means the same in both lists only if
        // their items match in text and order. A source without a selection passes its -1 on.
        if (list->FItems != source.FItems)
            return false;
        list->FSelected = source.FSelected;
        return true;
    }
    // The kinds are equal, so this replaces the content and keeps the variant's alternative.
    FPayload = other.FPayload;
    return true;
}

}  // namespace OEM
