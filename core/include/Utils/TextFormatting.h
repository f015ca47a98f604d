#pragma once
// Numbers as display text (sizes with unit letters, percentages, durations, zero-padded
// numbers, anything streamable), expansion of $(name), $[name] and ${name} references through
// a caller's resolver, short type names, and line breaks as "<BR>" for HTML views.
// Pure functions: no state, no log lines.

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

namespace Utils
{

/// The size scaled in steps of 1024 until it has fewer than `maxDigits` decimal digits (at
/// most five steps), with `decimals` cut (not rounded) digits of the last step's remainder
/// and a unit letter: formatSizeBinary(1536, 1, 2) is "1.50 k". 0 gives "0". Decimals above 3
/// are taken as 3 (the remainder has three digits), maximum digits above 19 as 19.
std::string formatSizeBinary(uint64_t size, uint8_t maxDigits, uint8_t decimals);
/// The same in steps of 1000.
std::string formatSizeDecimal(uint64_t size, uint8_t maxDigits, uint8_t decimals);

/// part / whole in percent with `decimals` decimals, rounded down: (1, 3, 2) is "33.33".
/// "0" when either is 0 or the result rounds down to nothing; decimals above 9 are taken as 9.
std::string formatPercent(uint64_t part, uint64_t whole, uint8_t decimals);

/// The duration with the largest of ns, us, ms, s that divides it exactly: "1500 ns", "2 ms".
std::string formatNanoseconds(uint64_t nanoseconds);

/// Decimal digits, padded on the left with "0" to at least `width`.
std::string zeroPadded(uint64_t value, unsigned width);

/// "mm:ss" of the minutes within the hour and the seconds.
std::string formatMinutesSeconds(uint32_t seconds);
/// "hh:mm:ss".
std::string formatHoursMinutesSeconds(uint32_t seconds);

/// What the value writes into an output string stream.
template <typename T>
std::string toString(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

/// Reference kinds for expandVariables, combinable.
enum EReferenceKind : unsigned
{
    rkParentheses = 1,  ///< $(name)
    rkBrackets = 2,     ///< $[name]
    rkBraces = 4,       ///< ${name}
};

/// Gives the value of a name, or null when the name is unknown.
using VariableResolver = std::function<const char*(const std::string& name)>;

/// Replaces every reference of an enabled kind by the resolver's value. Names are expanded
/// first (inner references before outer ones); an unknown name shows as "<UNDEF:name>"; a
/// reference without its closing bracket runs to the end of the text. The resolver is
/// required.
std::string expandVariables(const std::string& text, const VariableResolver& resolver,
                            unsigned kinds);

/// A compiler type name without qualifiers and "class"/"struct"/"enum": "class Utils::Extent"
/// gives "Extent"; the standard string types give "string" and "wstring". Empty for null.
std::string simpleTypeName(const char* name);

/// Every line feed becomes "<BR>"; carriage returns are dropped.
std::string newlinesToBR(const std::string& text);
std::wstring newlinesToBRW(const std::wstring& text);

}  // namespace Utils
