#pragma once
// The payload of one OEM value: a flag, a number, a text, a list of texts with a selection, or
// a block of bytes. The kind is fixed when the value is made; getters of another kind answer
// a fixed default and setters of another kind refuse, so nothing is ever converted.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace OEM
{

/// The kind numbers are stored in the OEM block: never renumber them.
enum EValueKind : int32_t
{
    vkBool = 0,
    vkInt32 = 1,
    vkInt64 = 2,
    vkFloat = 3,
    vkDouble = 4,
    vkString = 5,
    vkStringList = 6,
    vkBlob = 7,
};

class TypedValue
{
public:
    explicit TypedValue(bool value);
    explicit TypedValue(int32_t value);
    explicit TypedValue(int64_t value);
    explicit TypedValue(float value);
    explicit TypedValue(double value);
    explicit TypedValue(std::string value);
    /// A text (without this overload a literal would make a flag).
    explicit TypedValue(const char* value);
    /// A list; the selection is taken when it lies in [0, count), otherwise there is none (-1).
    TypedValue(std::vector<std::string> items, int32_t selected);
    /// A blob holding a copy of the bytes; size 0 or no bytes give the empty blob.
    TypedValue(const void* data, uint32_t size);
    /// A blob that takes over the bytes.
    explicit TypedValue(std::vector<uint8_t> bytes);

    TypedValue(const TypedValue&) = default;
    TypedValue(TypedValue&&) noexcept = default;
    /// Values change only through the setters and assign, which keep the kind.
    TypedValue& operator=(const TypedValue&) = delete;
    TypedValue& operator=(TypedValue&&) = delete;

    [[nodiscard]] EValueKind kind() const { return static_cast<EValueKind>(FPayload.index()); }

    /// The payload of the getter's kind; another kind gives false, -1, the NaN patterns
    /// 0x7FC00001 (float) and 0x7FF8000000000001 (double), or the empty text.
    [[nodiscard]] bool asBool() const;
    [[nodiscard]] int32_t asInt32() const;
    [[nodiscard]] int64_t asInt64() const;
    [[nodiscard]] float asFloat() const;
    [[nodiscard]] double asDouble() const;
    /// The text; for another kind a shared empty text, so the reference stays valid.
    [[nodiscard]] const std::string& asString() const;

    /// List: the number of items, the selection (-1 for none), an item (the empty text
    /// outside [0, count)), the position of the first item equal to the text (-1 when none).
    /// Another kind: -1, -1, the empty text, -1.
    [[nodiscard]] int32_t listCount() const;
    [[nodiscard]] int32_t selectedIndex() const;
    [[nodiscard]] const std::string& listItem(int32_t index) const;
    [[nodiscard]] int32_t indexOf(const std::string& text) const;

    /// Blob: its bytes (null when empty) and size; another kind: null and 0.
    [[nodiscard]] const uint8_t* blobData() const;
    [[nodiscard]] uint32_t blobSize() const;

    /// Each setter answers false, changing nothing, when the kind does not match.
    bool setBool(bool value);
    /// Integer: stores it. List: selects that index when it lies in the list.
    bool setInt32(int32_t value);
    bool setInt64(int64_t value);
    bool setFloat(float value);
    bool setDouble(double value);
    /// Text: replaces it. List: selects the first item equal to the text, when there is one.
    bool setString(const std::string& value);
    /// Blob: replaces the bytes with a copy (size 0 or no bytes: empty).
    bool setBlob(const void* data, uint32_t size);

    /// Copies the other value of the same kind. Lists must hold the same items in the same
    /// order; only the selection is copied. Another kind, or other items: false.
    bool assign(const TypedValue& other);

private:
    struct List
    {
        std::vector<std::string> FItems;
        int32_t FSelected = -1;
    };
    // The alternatives in EValueKind order: the index is the kind.
    std::variant<bool, int32_t, int64_t, float, double, std::string, List, std::vector<uint8_t>>
        FPayload;
};

}  // namespace OEM
