/*
 * Helpers for text and raw bytes: cutting text into pieces, changing case, writing and reading
 * hexadecimal, checking the form of network names and fields, and converting between encodings.
 * The narrow and wide trim and split calls share templates, while tokenizeW goes through UTF-8 to
 * reuse tokenize. Splitting and tokenizing append to the caller's vector without clearing it. Only
 * random64 keeps state of its own between calls.
 */
#include "Utils/StringUtils.h"

#include "Platform/Random.h"
#include "Utils/UnicodeConversion.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

namespace Utils
{

// The explicit length keeps the NUL in the set; built from the bare literal, the string would end
// before it.
const std::string kDefaultTrimSet(" \t\0", 3);

namespace
{
template <typename String>
String trimWith(const String& text, const String& characters)
{
    const size_t first = text.find_first_not_of(characters);
    if (first == String::npos)
        return String();
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

template <typename String>
void splitWith(const String& text, const String& delimiters, const String& trimSet,
               std::vector<String>& pieces)
{
    // Blank text gives no pieces at all. Otherwise empty pieces are kept: "a,,b" split at ","
    // gives "a", "" and "b".
    if (trimWith(text, trimSet).empty())
        return;
    size_t position = 0;
    for (;;) {
        const size_t next = text.find_first_of(delimiters, position);
        const size_t count = next == String::npos ? String::npos : next - position;
        pieces.push_back(trimWith(text.substr(position, count), trimSet));
        if (next == String::npos)
            break;
        // After a final delimiter this equals the size of the text; substr allows that and yields
        // an empty last piece.
        position = next + 1;
    }
}

const char kUpperDigits[] = "0123456789ABCDEF";
const char kLowerDigits[] = "0123456789abcdef";

const unsigned char* asBytes(const void* bytes) { return static_cast<const unsigned char*>(bytes); }

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A label of the host-name patterns: a letter or digit, then letters, digits and "-".
bool isHostLabel(const std::string& label)
{
    if (label.empty() || !(isAsciiAlpha(label[0]) || (label[0] >= '0' && label[0] <= '9')))
        return false;
    for (char c : label)
        if (!(isAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// A domain part after the first label (without a required domain): a letter, then letters
// and "-".
bool isDomainSuffix(const std::string& part)
{
    if (part.empty() || !isAsciiAlpha(part[0]))
        return false;
    for (char c : part)
        if (!(isAsciiAlpha(c) || c == '-'))
            return false;
    return true;
}

// Fully consumed decimal number by strtol; false for empty text and trailing characters.
bool readDecimal(const std::string& text, long& value)
{
    // strtol on empty text leaves end at the start, which is also the end of the text, so the test
    // below would accept it as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

std::mt19937_64 seededGenerator()
{
    uint64_t seed = 0;
    if (!Platform::randomBytes(&seed, sizeof seed)) {
        // The kernel refused: still give every thread a different sequence.
        seed = static_cast<uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               std::hash<std::thread::id>()(std::this_thread::get_id());
    }
    return std::mt19937_64(seed);
}
}  // namespace

std::string trim(const std::string& text, const std::string& characters)
{
    return trimWith(text, characters);
}

std::wstring trimW(const std::wstring& text, const std::wstring& characters)
{
    return trimWith(text, characters);
}

void split(const std::string& text, const std::string& delimiters, const std::string& trimSet,
           std::vector<std::string>& pieces)
{
    splitWith(text, delimiters, trimSet, pieces);
}

void split(const std::string& text, const std::string& delimiters,
           std::vector<std::string>& pieces)
{
    splitWith(text, delimiters, std::string(), pieces);
}

void splitW(const std::wstring& text, const std::wstring& delimiters,
            const std::wstring& trimSet, std::vector<std::wstring>& pieces)
{
    splitWith(text, delimiters, trimSet, pieces);
}

// Walks the text once as a state machine: between tokens, in a plain token or in a quoted one.
// Returns false for an open quote or an escape with nothing after it; tokens finished before that
// stay in the vector. A quote inside a plain token and a separator inside a quoted one don't end
// it.
bool tokenize(const std::string& text, const std::string& separators, const std::string& quotes,
              const std::string& escapes, bool keepEmpty, std::vector<std::string>& tokens)
{
    enum { stBetween, stToken, stQuoted } state = stBetween;
    std::string token;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const bool isSeparator = separators.find(c) != std::string::npos;
        const bool isQuote = quotes.find(c) != std::string::npos;
        const bool isEscape = escapes.find(c) != std::string::npos;
        if (state == stBetween) {
            if (isSeparator) {
                // With keepEmpty, "a,,b" gives "a", "" and "b": the first comma ends "a", the
                // second arrives between tokens and adds the empty one.
                if (keepEmpty && i != 0)
                    tokens.emplace_back();
                continue;
            }
            if (isQuote) {
                state = stQuoted;
                continue;
            }
            // No continue here: the character that starts a plain token still has to be added or
            // unescaped below.
            state = stToken;
        } else if (state == stToken ? isSeparator : isQuote) {
            // A separator ends a plain token, the quote a quoted one.
            tokens.push_back(token);
            token.clear();
            state = stBetween;
            continue;
        }
        if (isEscape) {
            // The escaped character is taken as it is; an escape at the very end is incomplete.
            if (i + 1 >= n)
                return false;
            // Taking the next character here keeps it from the separator and quote tests, so an
            // escaped quote doesn't close the token.
            token += text[++i];
        } else {
            token += c;
        }
    }
    switch (state) {
    case stToken:
        tokens.push_back(token);
        return true;
    case stQuoted:
        tokens.push_back(token);
        return false;
    case stBetween:
        if (keepEmpty && n != 0)
            tokens.emplace_back();
        return true;
    }
    return true;
}

bool tokenizeW(const std::wstring& text, const std::wstring& separators,
               const std::wstring& quotes, const std::wstring& escapes, bool keepEmpty,
               std::vector<std::wstring>& tokens)
{
    std::vector<std::string> narrow;
    const bool complete = tokenize(wideToUTF8(text), wideToUTF8(separators), wideToUTF8(quotes),
                                   wideToUTF8(escapes), keepEmpty, narrow);
    for (const std::string& token : narrow)
        tokens.push_back(utf8ToWide(token));
    return complete;
}

// Changes A to Z alone, whatever the locale; bytes of UTF-8 sequences pass through unchanged.
std::string asciiToLower(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string asciiToUpper(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string toLowerCopy(const std::string& text)
{
    std::string result(text);
    // The result depends on the C locale. tolower needs the value of an unsigned char; a negative
    // char other than EOF is undefined behavior.
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string toUpperCopy(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool isPrintableAscii(const std::string& text)
{
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7F)
            return false;
    }
    return true;
}

// Asks that no capital occurs, not that a small letter does: "abc-1", "123" and empty text all
// pass.
bool isLowerCaseAscii(const std::string& text)
{
    if (!isPrintableAscii(text))
        return false;
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return false;
    return true;
}

bool isUpperCaseAscii(const std::string& text)
{
    if (!isPrintableAscii(text))
        return false;
    for (char c : text)
        if (c >= 'a' && c <= 'z')
            return false;
    return true;
}

std::string hexDump(const void* bytes, size_t length, bool upperCase, bool prefix0x,
                    char separator)
{
    const char* digits = upperCase ? kUpperDigits : kLowerDigits;
    std::string result;
    // Room per byte: two digits and a separator, plus two more for "0x". The separator goes
    // between bytes, so 1F A0 with a space gives "1f a0" in lower case.
    result.reserve(length * (prefix0x ? 5 : 3));
    const unsigned char* b = asBytes(bytes);
    for (size_t i = 0; i < length; ++i) {
        if (i > 0)
            result += separator;
        if (prefix0x)
            result += "0x";
        result += digits[b[i] >> 4];
        result += digits[b[i] & 0x0F];
    }
    return result;
}

std::string toHex(const void* bytes, size_t length, bool upperCase)
{
    const char* digits = upperCase ? kUpperDigits : kLowerDigits;
    std::string result(length * 2, '0');
    const unsigned char* b = asBytes(bytes);
    for (size_t i = 0; i < length; ++i) {
        result[2 * i] = digits[b[i] >> 4];
        result[2 * i + 1] = digits[b[i] & 0x0F];
    }
    return result;
}

// Reads from left to right, four bits per digit: "1F" gives 1, then 1 * 16 + 15 = 31. Empty text
// gives 0. UINT64_MAX marks an invalid character, the x of a "0x" prefix included; sixteen F
// digits give that value too.
uint64_t parseHex(const std::string& text)
{
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return UINT64_MAX;
        value = (value << 4) | digit;  // digits beyond 16 push the first ones out
    }
    return value;
}

namespace
{
std::string escapeWith(const void* bytes, size_t length, const char* digits)
{
    std::string result;
    result.reserve(length);
    const unsigned char* b = asBytes(bytes);
    for (size_t i = 0; i < length; ++i) {
        // Copies 0x20 to 0x7F as they are, the backslash included, and writes other bytes as four
        // characters: 0x0A becomes \x0a or \x0A, depending on digits.
        if (b[i] < 0x20 || b[i] >= 0x80) {
            result += "\\x";
            result += digits[b[i] >> 4];
            result += digits[b[i] & 0x0F];
        } else {
            result += static_cast<char>(b[i]);
        }
    }
    return result;
}
}  // namespace

std::string escapeNonPrintable(const void* bytes, size_t length)
{
    return escapeWith(bytes, length, kLowerDigits);
}

std::string escapeNonPrintableUpper(const void* bytes, size_t length)
{
    return escapeWith(bytes, length, kUpperDigits);
}

bool isValidHostName(const std::string& text, bool domainRequired)
{
    // The two patterns, decided part by part (the parts between points are unambiguous):
    //   with domain:    ^(([a-zA-Z0-9][a-zA-Z0-9\-]*)[.]){1,}([a-zA-Z]*)$
    //   without domain: ^(([a-zA-Z0-9][a-zA-Z0-9\-]*)){1,}([.][a-zA-Z][a-zA-Z\-]*)*$
    std::vector<std::string> parts;
    // Cuts at points and keeps empty parts, so at least one part exists and "a..b" fails on its
    // empty middle one.
    size_t position = 0;
    for (;;) {
        const size_t dot = text.find('.', position);
        parts.push_back(text.substr(position, dot == std::string::npos ? dot : dot - position));
        if (dot == std::string::npos)
            break;
        position = dot + 1;
    }
    if (domainRequired) {
        if (parts.size() < 2)
            return false;
        for (size_t i = 0; i + 1 < parts.size(); ++i)
            if (!isHostLabel(parts[i]))
                return false;
        for (char c : parts.back())
            if (!isAsciiAlpha(c))
                return false;
        return true;
    }
    if (!isHostLabel(parts[0]))
        return false;
    for (size_t i = 1; i < parts.size(); ++i)
        if (!isDomainSuffix(parts[i]))
            return false;
    return true;
}

// ipv4 and ipv6 choose the accepted kinds; with both set, text that fails as IPv4 is tried as
// IPv6, and with neither the result is false.
bool isValidIPAddress(const std::string& text, bool ipv4, bool ipv6)
{
    std::vector<std::string> fields;
    if (ipv4) {
        (void)tokenize(text, ".", "", "", false, fields);
        if (fields.size() == 4) {
            bool valid = true;
            for (const std::string& field : fields) {
                long value;
                if (!readDecimal(field, value) || value < 0 || value > 255)
                    valid = false;
            }
            if (valid)
                return true;
        }
    }
    if (ipv6) {
        // tokenize appends, so the IPv4 fields have to go before the text is cut again.
        fields.clear();
        (void)tokenize(text, ":", "", "", false, fields);
        if (fields.size() != 8)
            return false;
        for (const std::string& field : fields) {
            if (field.empty() || field.size() > 4)
                return false;
            for (char c : field)
                if (!isHexDigit(c))
                    return false;
        }
        return true;
    }
    return false;
}

bool isValidPort(const std::string& text)
{
    long value;
    return readDecimal(trim(text), value) && value >= 1 && value <= 65535;
}

// Tests a fixed-size field: text up to the first NUL, then uniform padding. Without filled, the
// padding has to be zero. With filled, the byte after the NUL sets the value, so "AB", 0, FF, FF
// passes and "AB", 0, FF, 20 fails. A field without a NUL passes as text that uses its full
// length.
bool isPaddedText(const void* bytes, size_t length, bool filled)
{
    const unsigned char* b = asBytes(bytes);
    size_t i = 0;
    for (; i < length && b[i] != 0; ++i)
        if (b[i] < 0x20 || b[i] > 0x7F)
            return false;
    if (i == length)
        return true;
    const unsigned char fill = (filled && i + 1 < length) ? b[i + 1] : 0;
    for (++i; i < length; ++i)
        if (b[i] != fill)
            return false;
    return true;
}

bool isAllZero(const void* bytes, size_t length) { return isAllEqual(bytes, length, 0); }

bool isAllEqual(const void* bytes, size_t length, uint8_t value)
{
    const unsigned char* b = asBytes(bytes);
    for (size_t i = 0; i < length; ++i)
        if (b[i] != value)
            return false;
    return true;
}

// begin and end are byte offsets into buffer, end not included. The text stops at the first NUL or
// at end, so the bytes 'A', 'B', 0, 'C' give "AB", and a field without a NUL isn't read past its
// end.
std::string textFromBuffer(const void* buffer, size_t begin, size_t end)
{
    if (begin >= end)
        return std::string();
    const char* start = static_cast<const char*>(buffer) + begin;
    const void* nul = std::memchr(start, 0, end - begin);
    const size_t count = nul ? static_cast<size_t>(static_cast<const char*>(nul) - start)
                             : end - begin;
    return std::string(start, count);
}

std::wstring textFromBufferW(const void* buffer, size_t begin, size_t end)
{
    std::u16string units;
    const unsigned char* b = asBytes(buffer);
    // i < end comes first, since end - i would wrap for a begin past end. A single byte left over
    // is ignored.
    for (size_t i = begin; i < end && end - i >= 2; i += 2) {
        const char16_t unit = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::u32string wide;
    const char16_t* source = units.data();
    (void)Unicode::appendUTF16toUTF32(source, source + units.size(), wide, Unicode::cmLenient);
    return std::wstring(wide.begin(), wide.end());
}

std::string wideToMultibyte(const std::wstring& text)
{
    // Measured first: a locale's multibyte form may need more than 4 bytes per character.
    const size_t needed = std::wcstombs(nullptr, text.c_str(), 0);
    // wcstombs returns -1 for a character the current locale can't represent; such text gives an
    // empty string, not a partial one.
    if (needed == static_cast<size_t>(-1) || needed == 0)
        return std::string();
    // One byte more for the terminating NUL that wcstombs writes; the resize below drops it again.
    std::string result(needed + 1, '\0');
    const size_t written = std::wcstombs(result.data(), text.c_str(), result.size());
    if (written == static_cast<size_t>(-1))
        return std::string();
    result.resize(written);
    return result;
}

std::wstring multibyteToWide(const std::string& text)
{
    // Same two passes as wideToMultibyte in the other direction; a sequence that is invalid in the
    // locale's encoding gives an empty string.
    const size_t needed = std::mbstowcs(nullptr, text.c_str(), 0);
    if (needed == static_cast<size_t>(-1) || needed == 0)
        return std::wstring();
    std::wstring result(needed + 1, L'\0');
    const size_t written = std::mbstowcs(result.data(), text.c_str(), result.size());
    if (written == static_cast<size_t>(-1))
        return std::wstring();
    result.resize(written);
    return result;
}

uint64_t random64()
{
    // Seeded once per thread on first use, so threads share no generator state and need no lock.
    thread_local std::mt19937_64 generator = seededGenerator();
    uint64_t value = 0;
    // Each round adds one byte with its top bit clear, so the result holds 56 generated bits and
    // stays at or below 0x7F7F7F7F7F7F7F7F.
    for (int i = 0; i < 8; ++i)
        value = (value << 8) + ((generator() >> 8) & 0x7F);
    return value;
}

}  // namespace Utils
