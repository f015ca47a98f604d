#pragma once
// Free text helpers: trimming, splitting and tokenising, ASCII case, hexadecimal encodings and
// escapes, checks of host names, addresses and ports, text from fixed-size binary fields,
// locale conversions and the random number behind scratch file names.
//
// Texts are std::string holding UTF-8 or plain bytes unless a wide (W) form is named. None of
// these functions keeps state or logs; bad input gives false, an empty or a shorter result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Utils
{

/// Space, tab and NUL.
extern const std::string kDefaultTrimSet;

/// Copy without leading and trailing characters of the set.
std::string trim(const std::string& text, const std::string& characters = kDefaultTrimSet);
std::wstring trimW(const std::wstring& text, const std::wstring& characters);

/// Appends the pieces between delimiters, each trimmed with `trimSet`, empty pieces included.
/// Nothing is appended when the whole text trims to nothing.
void split(const std::string& text, const std::string& delimiters, const std::string& trimSet,
           std::vector<std::string>& pieces);
/// The same without trimming.
void split(const std::string& text, const std::string& delimiters,
           std::vector<std::string>& pieces);
void splitW(const std::wstring& text, const std::wstring& delimiters,
            const std::wstring& trimSet, std::vector<std::wstring>& pieces);

/// Splits at separators, keeping quoted runs together; an escape character takes the next
/// character literally. Appends the tokens; false when the text ends inside quotes or with an
/// escape character (the tokens found so far are still appended). With `keepEmpty`, a
/// separator after another separator, after a closing quote or at the end adds an empty token.
bool tokenize(const std::string& text, const std::string& separators, const std::string& quotes,
              const std::string& escapes, bool keepEmpty, std::vector<std::string>& tokens);
bool tokenizeW(const std::wstring& text, const std::wstring& separators,
               const std::wstring& quotes, const std::wstring& escapes, bool keepEmpty,
               std::vector<std::wstring>& tokens);

/// Only A-Z (a-z) change; every other byte stays.
std::string asciiToLower(const std::string& text);
std::string asciiToUpper(const std::string& text);
/// Every byte through tolower (toupper) of the current C locale.
std::string toLowerCopy(const std::string& text);
std::string toUpperCopy(const std::string& text);
/// Every byte in 0x20-0x7F (true for an empty text).
bool isPrintableAscii(const std::string& text);
bool isLowerCaseAscii(const std::string& text);
bool isUpperCaseAscii(const std::string& text);

/// Two hexadecimal digits per byte, each byte but the first preceded by `separator`, each
/// prefixed by "0x" when asked.
std::string hexDump(const void* bytes, size_t length, bool upperCase, bool prefix0x,
                    char separator);
/// Two digits per byte, high nibble first, without separators.
std::string toHex(const void* bytes, size_t length, bool upperCase);
/// The value of a hexadecimal text: 0 when empty, all ones when any character is no
/// hexadecimal digit; of a longer text the last 16 digits count.
uint64_t parseHex(const std::string& text);
/// Bytes below 0x20 and from 0x80 on become "\xhh" (lower-case digits); others are copied.
std::string escapeNonPrintable(const void* bytes, size_t length);
/// The same with upper-case digits.
std::string escapeNonPrintableUpper(const void* bytes, size_t length);

/// The whole text is a host name: with `domainRequired` at least two labels, the last of
/// letters only.
bool isValidHostName(const std::string& text, bool domainRequired);
/// Dotted IPv4 (four decimal fields 0-255) when `ipv4`, else eight IPv6 groups of 1-4
/// hexadecimal digits when `ipv6`. Shortened IPv6 forms ("::") are not accepted.
bool isValidIPAddress(const std::string& text, bool ipv4, bool ipv6);
/// After trimming, a decimal number from 1 to 65535.
bool isValidPort(const std::string& text);
/// Printable bytes up to the first NUL; after it only zeros, or with `filled` only copies of
/// the byte that follows the NUL.
bool isPaddedText(const void* bytes, size_t length, bool filled);
bool isAllZero(const void* bytes, size_t length);
bool isAllEqual(const void* bytes, size_t length, uint8_t value);

/// The bytes of buffer[begin, end) up to the first NUL; empty when begin >= end.
std::string textFromBuffer(const void* buffer, size_t begin, size_t end);
/// Little-endian UTF-16 units of buffer[begin, end) (byte offsets) up to the first NUL unit
/// or the last whole unit, as wide text.
std::wstring textFromBufferW(const void* buffer, size_t begin, size_t end);

/// Through wcstombs / mbstowcs of the current locale; empty when that fails.
std::string wideToMultibyte(const std::wstring& text);
std::wstring multibyteToWide(const std::string& text);

/// A random 64-bit value for names of scratch files. Each of its eight bytes holds seven
/// random bits (0-127), as the existing names are built. Drawn from a per-thread generator
/// that the system's random source seeds.
uint64_t random64();

}  // namespace Utils
