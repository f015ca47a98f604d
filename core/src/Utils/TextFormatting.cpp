/*
 * Turns sizes, percentages, durations, text with variable references and type names into display
 * text. The size and percent formatters work in integers and cut surplus decimals off instead of
 * rounding, and both size functions share one scaling loop. expandVariables finds a reference with
 * closingFor and findClosing, then calls itself on the name, so inner references are resolved
 * before the outer one. The functions keep no state between calls.
 */
#include "Utils/TextFormatting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Utils
{
namespace
{
constexpr char kUnitLetters[] = " kMGTP";
constexpr unsigned kMaxSizeSteps = 5;
// The remainder is given in thousandths: three digits.
constexpr unsigned kMaxSizeDecimals = 3;
// 10^19 is the largest power of ten in 64 bits.
constexpr unsigned kMaxSizeDigits = 19;
// part * 100 * 10^9 fits 128 bits for every 64-bit part.
constexpr unsigned kMaxPercentDecimals = 9;

// maxDigits limits the whole part: size is divided until it is below 10^maxDigits or the last unit
// is reached. With binary set, maxDigits 3 and decimals 2, 1536 is not below 1000, so it becomes 1
// with remainder 512, which gives 500 thousandths and "1.50 k".
std::string formatSize(uint64_t size, uint8_t maxDigits, uint8_t decimals, bool binary)
{
    if (size == 0)
        return "0";
    const unsigned digits = std::clamp<unsigned>(maxDigits, 1, kMaxSizeDigits);
    uint64_t threshold = 1;
    for (unsigned i = 0; i < digits; ++i)
        threshold *= 10;

    uint64_t remainder = 0;
    unsigned steps = 0;
    // Only the last step's remainder is kept, so what earlier steps cut off is lost and the result
    // is never rounded up. The step limit keeps the index inside kUnitLetters.
    while (size >= threshold && steps < kMaxSizeSteps) {
        if (binary) {
            remainder = size & 0x3FF;
            size >>= 10;
        } else {
            remainder = size % 1000;
            size /= 1000;
        }
        ++steps;
    }
    const uint64_t thousandths = binary ? (remainder * 1000) >> 10 : remainder;
    // Leading zeros matter: 5 thousandths must read "005", or cutting to two decimals would show
    // .5 instead of .00.
    const std::string fraction = zeroPadded(thousandths, 3);

    std::string text = std::to_string(size) + ".";
    text += fraction.substr(0, std::min<unsigned>(decimals, kMaxSizeDecimals));
    if (steps > 0) {
        text += ' ';
        text += kUnitLetters[steps];
    }
    return text;
}

// Digits come out lowest first and are reversed at the end. The do loop runs once even for zero,
// so the result is never empty.
std::string toDecimal(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<unsigned>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

char closingFor(char opening, unsigned kinds)
{
    if (opening == '(' && (kinds & rkParentheses))
        return ')';
    if (opening == '[' && (kinds & rkBrackets))
        return ']';
    if (opening == '{' && (kinds & rkBraces))
        return '}';
    return 0;
}

// Scans a reference's name from `position` to its closing bracket, skipping nested
// references of enabled kinds whole. Returns the position of the closing bracket, or npos
// when the text ends first.
size_t findClosing(const std::string& text, size_t position, char closing, unsigned kinds)
{
    while (position < text.size()) {
        const char c = text[position];
        if (c == '$' && position + 1 < text.size()) {
            const char nestedClosing = closingFor(text[position + 1], kinds);
            if (nestedClosing) {
                // The nested reference may use another bracket kind, so its own closing character
                // is looked for. If it never ends, the outer one counts as unended too.
                const size_t end = findClosing(text, position + 2, nestedClosing, kinds);
                if (end == std::string::npos)
                    return std::string::npos;
                position = end + 1;
                continue;
            }
        }
        if (c == closing)
            return position;
        ++position;
    }
    return std::string::npos;
}

// A carriage return is dropped wherever it stands, so a CR LF pair and a lone LF both yield one
// br.
template <typename String>
String replaceNewlines(const String& text, const String& br)
{
    String result;
    result.reserve(text.size());
    for (auto c : text) {
        if (c == '\n')
            result += br;
        else if (c != '\r')
            result += c;
    }
    return result;
}
}  // namespace

std::string formatSizeBinary(uint64_t size, uint8_t maxDigits, uint8_t decimals)
{
    return formatSize(size, maxDigits, decimals, true);
}

std::string formatSizeDecimal(uint64_t size, uint8_t maxDigits, uint8_t decimals)
{
    return formatSize(size, maxDigits, decimals, false);
}

// Scales before dividing so that the decimals survive integer division: 1 of 3 with two decimals
// gives 10000 / 3 = 3333, then "33.33".
std::string formatPercent(uint64_t part, uint64_t whole, uint8_t decimals)
{
    if (whole == 0)
        return "0";
    const unsigned places = std::min<unsigned>(decimals, kMaxPercentDecimals);
    unsigned __int128 scaled = static_cast<unsigned __int128>(part) * 100;
    for (unsigned i = 0; i < places; ++i)
        scaled *= 10;
    const unsigned __int128 quotient = scaled / whole;
    if (quotient == 0)
        return "0";
    std::string digits = toDecimal(quotient);
    // Pads so that a digit stands before the point: 1 of 2000 with two decimals gives 5, padded to
    // "005" and shown as "0.05".
    if (digits.size() < places + 1)
        digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
    return digits;
}

// Moves to a larger unit only while the division is exact, so nothing is lost: 1500000 is shown as
// "1500 us", not "1.5 ms".
std::string formatNanoseconds(uint64_t nanoseconds)
{
    if (nanoseconds == 0)
        return "0 s";
    static constexpr char kUnits[] = "num";
    unsigned unit = 0;
    while (unit < 3 && nanoseconds % 1000 == 0) {
        nanoseconds /= 1000;
        ++unit;
    }
    std::string text = std::to_string(nanoseconds) + " ";
    if (unit < 3)
        text += kUnits[unit];
    return text + "s";
}

std::string zeroPadded(uint64_t value, unsigned width)
{
    std::string digits = std::to_string(value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string formatMinutesSeconds(uint32_t seconds)
{
    const double total = seconds;
    // floor is needed because %.0f rounds: 59 seconds are 0.98 minutes and would print as 01.
    // Whole hours are dropped, so 3725 gives "02:05".
    const double minutes = std::floor(std::fmod(total, 3600.0) / 60.0);
    char text[32];
    std::snprintf(text, sizeof text, "%02.0f:%02.0f", minutes, std::fmod(total, 60.0));
    return text;
}

std::string formatHoursMinutesSeconds(uint32_t seconds)
{
    const double total = seconds;
    const double hours = std::floor(total / 3600.0);
    const double minutes = std::floor(std::fmod(total, 3600.0) / 60.0);
    char text[48];
    std::snprintf(text, sizeof text, "%02.0f:%02.0f:%02.0f", hours, minutes,
                  std::fmod(total, 60.0));
    return text;
}

// An unended reference takes the rest of the text as its name. A resolved value is appended as it
// is and not expanded again, so a value that contains a reference cannot cause endless recursion.
// With parentheses enabled and b resolving to "1", "$(a$(b))" asks for b first and then for a1.
std::string expandVariables(const std::string& text, const VariableResolver& resolver,
                            unsigned kinds)
{
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        const char closing =
            (c == '$' && position + 1 < text.size()) ? closingFor(text[position + 1], kinds) : 0;
        if (!closing) {
            result += c;
            ++position;
            continue;
        }
        const size_t nameBegin = position + 2;
        const size_t end = findClosing(text, nameBegin, closing, kinds);
        const size_t nameEnd = end == std::string::npos ? text.size() : end;
        const std::string name =
            expandVariables(text.substr(nameBegin, nameEnd - nameBegin), resolver, kinds);
        if (const char* value = resolver(name))
            result += value;
        else
            result += "<UNDEF:" + name + ">";
        position = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

std::string simpleTypeName(const char* name)
{
    if (!name)
        return std::string();
    std::string output;
    std::string word;
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (c == ' ') {
            if (word == "class" || word == "struct" || word == "enum")
                word.clear();
            else
                word += c;
        } else if (c == ':') {
            word.clear();  // drops a qualifier, with whatever was collected since the last bracket
        } else if (c == '<' || c == '>') {
            output += word;
            output += c;
            word.clear();
        } else {
            word += c;
        }
    }
    output += word;
    // These spellings lack the commas and the first argument because those sat in a word that a
    // following "std::" cleared.
    if (output == "basic_string<char_traits<char>allocator<char> >")
        return "string";
    if (output == "basic_string<char_traits<wchar_t>allocator<wchar_t> >")
        return "wstring";
    return output;
}

std::string newlinesToBR(const std::string& text)
{
    return replaceNewlines(text, std::string("<BR>"));
}

std::wstring newlinesToBRW(const std::wstring& text)
{
    return replaceNewlines(text, std::wstring(L"<BR>"));
}

}  // namespace Utils
