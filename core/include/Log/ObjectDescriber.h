#pragma once
// Inline object descriptions for log lines: "[Type: Name=value Name=value]".
//
// A describable class provides
//     void describe(Log::ObjectDescriber& d) const
//     {
//         d.field("FSize", FSize);
//         d.field("FSegments", FSegments, true);  // show every element, not just five
//     }
// which writes its members in declaration order; the describer adds the brackets and the
// short type name. An enumeration gets a free function in its own namespace,
//     void describe(EMode value, Log::ObjectDescriber& d) { d.value(modeName(value)); }
// Numbers, texts, result codes, pointers, smart pointers, sequences and maps need nothing.

#include "ErrorCodes/EResult.h"
#include "Log/ValueQuoter.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace Log
{

class ObjectDescriber;

// Values with a fixed rendering; further ones are found by argument-dependent lookup.
void describe(std::string_view value, ObjectDescriber& describer);
void describe(const std::string& value, ObjectDescriber& describer);
void describe(const char* value, ObjectDescriber& describer);
/// Wide texts are described as their UTF-8 form.
void describe(const std::wstring& value, ObjectDescriber& describer);
void describe(const wchar_t* value, ObjectDescriber& describer);
void describe(ErrorCodes::EResult value, ObjectDescriber& describer);

template <class T>
concept HasMemberDescribe = requires(const T& value, ObjectDescriber& describer) {
    value.describe(describer);
};

template <class T>
concept HasFreeDescribe = requires(const T& value, ObjectDescriber& describer) {
    describe(value, describer);
};

template <class T>
concept IsSmartPointer = requires(const T& value) {
    typename T::element_type;
    value.get();
    static_cast<bool>(value);
};

template <class T>
concept IsPathLike = requires(const T& value) {
    value.native();
    { value.string() } -> std::convertible_to<std::string>;
};

template <class T>
concept IsMapLike = std::ranges::range<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

/// Anything Log::describeValue can render.
template <class T>
concept Describable =
    HasMemberDescribe<T> || HasFreeDescribe<T> || std::is_arithmetic_v<T> || std::is_enum_v<T> ||
    std::is_pointer_v<T> || IsSmartPointer<T> || IsPathLike<T> || std::ranges::range<T>;

/// Renders one value into the describer (objects in brackets, containers with their count).
template <class T>
void describeValue(const T& value, ObjectDescriber& describer);

class ObjectDescriber
{
public:
    /// Sets the show-base flag on the output, so hexadecimal numbers carry "0x".
    explicit ObjectDescriber(std::ostream& output);

    /// "[" + reduced type name + ":". Always true (the object is expanded).
    bool beginObject(const std::type_info& type);
    /// The same for a type name already in readable (demangled) form.
    bool beginObject(std::string_view typeName);
    void endObject();

    /// One member: " Name=" (an "F" prefix before an upper-case letter is dropped), then the
    /// value. With all, every list and map inside the value shows all its elements.
    template <class T>
    void field(std::string_view name, const T& value, bool all = false)
    {
        beginField(name, all);
        describeValue(value, *this);
        endField();
    }
    void beginField(std::string_view name, bool all = false);
    void endField();

    /// "[(list:" count ")"; returns how many elements to show (5 outside an "all" field).
    /// Each shown element is preceded by one space.
    std::size_t beginList(std::size_t count);
    void endList();
    /// "[(map:" count ")"; each shown entry is " " key "=" value.
    std::size_t beginMap(std::size_t count);
    void mapArrow();
    void endMap();

    void nullPointer();
    void nullSmartPointer();

    /// Writes a text through the quoting rules (escaped; in apostrophes when it has a space).
    void value(std::string_view text);

    /// Writes a number in the output's current format (decimal, or hexadecimal with 0x).
    template <class T>
        requires std::is_arithmetic_v<T>
    void number(T number)
    {
        FScratch.str(std::string());
        FScratch.clear();
        FScratch.flags(FOutput.flags());
        if constexpr (std::is_same_v<T, bool>)
            FScratch << static_cast<int>(number);
        else if constexpr (std::is_integral_v<T> && sizeof(T) == 1)
            FScratch << static_cast<std::conditional_t<std::is_signed_v<T>, int, unsigned>>(number);
        else
            FScratch << number;
        value(FScratch.view());
    }

    std::ostream& output() { return FOutput; }

private:
    int32_t FAllCounter = 0;
    std::ostream& FOutput;
    ValueQuoter FQuoter{true};
    std::ostringstream FScratch;
};

template <class T>
void describeValue(const T& value, ObjectDescriber& describer)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (HasMemberDescribe<U>)
    {
        describer.beginObject(typeid(value));
        value.describe(describer);
        describer.endObject();
    }
    else if constexpr (HasFreeDescribe<U>)
        describe(value, describer);
    else if constexpr (std::is_arithmetic_v<U>)
        describer.number(value);
    else if constexpr (std::is_enum_v<U>)
        describer.number(static_cast<std::underlying_type_t<U>>(value));
    else if constexpr (std::is_pointer_v<U>)
    {
        if (!value)
            describer.nullPointer();
        else if constexpr (std::is_void_v<std::remove_cv_t<std::remove_pointer_t<U>>> ||
                           std::is_function_v<std::remove_pointer_t<U>>)
            describer.number(reinterpret_cast<std::uintptr_t>(value));
        else
            describeValue(*value, describer);
    }
    else if constexpr (IsSmartPointer<U>)
    {
        if (!value)
            describer.nullSmartPointer();
        else
            describeValue(*value, describer);
    }
    else if constexpr (IsPathLike<U>)
        describer.value(value.string());
    else if constexpr (IsMapLike<U>)
    {
        const std::size_t show = describer.beginMap(std::ranges::size(value));
        std::size_t shown = 0;
        for (const auto& [key, mapped] : value)
        {
            if (shown++ == show)
                break;
            describer.output().put(' ');
            describeValue(key, describer);
            describer.mapArrow();
            describeValue(mapped, describer);
        }
        describer.endMap();
    }
    else if constexpr (std::ranges::range<U>)
    {
        std::size_t count = 0;
        if constexpr (std::ranges::sized_range<const U>)
            count = std::ranges::size(value);
        else
            count = static_cast<std::size_t>(std::ranges::distance(value));
        const std::size_t show = describer.beginList(count);
        std::size_t shown = 0;
        for (const auto& element : value)
        {
            if (shown++ == show)
                break;
            describer.output().put(' ');
            describeValue(element, describer);
        }
        describer.endList();
    }
    else
        static_assert(Describable<U>, "give this type a describe function");
}

/// Describes an object as a log-line context: "[Type: fields]", also for a class without a
/// describe function ("[Type:]").
template <class T>
void describeObject(const T& object, ObjectDescriber& describer)
{
    describer.beginObject(typeid(object));
    if constexpr (HasMemberDescribe<T>)
        object.describe(describer);
    describer.endObject();
}

}  // namespace Log
