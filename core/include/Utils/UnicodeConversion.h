#pragma once
// Conversion between UTF-8 (std::string), UTF-16 (std::u16string) and UTF-32 (std::u32string).
//
// Three layers:
//  - core converters (Utils::Unicode): one per direction, between buffers with explicit
//    cursors, strict or lenient, returning an EConversionResult;
//  - buffer functions (Utils::convertUTF8toUTF16 ...): pointer and length in, count out,
//    returning an EBufferResult (a different numbering, kept for existing callers);
//  - string functions (Utils::toUTF8, Utils::utf8ToUTF16 ...): never fail; they return what
//    converted before the first problem.
//
// Wide strings: wchar_t is 32 bits here, so std::wstring holds UTF-32. The wide functions
// treat it as such (lenient UTF-32 rules); surrogate pairs and unit counts of real UTF-16 are
// handled by the std::u16string functions.
//
// Nothing here throws for bad input or logs; std::bad_alloc is the only exception.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils
{

namespace Unicode
{

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kHighSurrogateLast = 0xDBFF;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kLowSurrogateLast = 0xDFFF;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

enum EConversionMode
{
    cmStrict = 0,
    cmLenient = 1,
};

/// Result of a core converter.
enum EConversionResult
{
    crOK = 0,
    crSourceExhausted = 1,  ///< the input ends inside a character
    crTargetExhausted = 2,  ///< no room for the next character
    crSourceIllegal = 3,
};

// Core converters. Both cursors are advanced past what was consumed and produced. On a stop
// the source cursor points at the first unit of the character that caused it, and nothing of
// that character has been written.
EConversionResult utf8ToUTF16(const unsigned char*& source, const unsigned char* sourceEnd,
                              char16_t*& target, char16_t* targetEnd, EConversionMode mode);
EConversionResult utf8ToUTF32(const unsigned char*& source, const unsigned char* sourceEnd,
                              char32_t*& target, char32_t* targetEnd, EConversionMode mode);
EConversionResult utf16ToUTF8(const char16_t*& source, const char16_t* sourceEnd,
                              unsigned char*& target, unsigned char* targetEnd,
                              EConversionMode mode);
EConversionResult utf16ToUTF32(const char16_t*& source, const char16_t* sourceEnd,
                               char32_t*& target, char32_t* targetEnd, EConversionMode mode);
EConversionResult utf32ToUTF8(const char32_t*& source, const char32_t* sourceEnd,
                              unsigned char*& target, unsigned char* targetEnd,
                              EConversionMode mode);
EConversionResult utf32ToUTF16(const char32_t*& source, const char32_t* sourceEnd,
                               char16_t*& target, char16_t* targetEnd, EConversionMode mode);

// Appending forms: the same rules with a growing string as target (so never target
// exhausted). Decoding UTF-8 always uses the lenient rules, which legal input never reaches.
EConversionResult appendUTF8toUTF16(const unsigned char*& source, const unsigned char* sourceEnd,
                                    std::u16string& target);
EConversionResult appendUTF8toUTF32(const unsigned char*& source, const unsigned char* sourceEnd,
                                    std::u32string& target);
EConversionResult appendUTF16toUTF8(const char16_t*& source, const char16_t* sourceEnd,
                                    std::string& target, EConversionMode mode);
EConversionResult appendUTF16toUTF32(const char16_t*& source, const char16_t* sourceEnd,
                                     std::u32string& target, EConversionMode mode);
EConversionResult appendUTF32toUTF8(const char32_t*& source, const char32_t* sourceEnd,
                                    std::string& target, EConversionMode mode);
EConversionResult appendUTF32toUTF16(const char32_t*& source, const char32_t* sourceEnd,
                                     std::u16string& target, EConversionMode mode);

}  // namespace Unicode

/// Result of the buffer functions.
enum EBufferResult
{
    brOK = 0,
    brSourceExhausted = 1,
    brSourceIllegal = 2,
    brTargetExhausted = 3,
};

// Buffer functions. Lengths and capacities count units, not bytes. `written`, when given,
// always receives the number of target units written, also after a stop.
EBufferResult convertUTF8toUTF16(const char* source, size_t sourceLength, char16_t* target,
                                 size_t targetCapacity, size_t* written = nullptr);  // lenient
EBufferResult convertUTF16toUTF8(const char16_t* source, size_t sourceLength, char* target,
                                 size_t targetCapacity, size_t* written = nullptr);  // lenient
EBufferResult convertUTF8toUTF32(const char* source, size_t sourceLength, char32_t* target,
                                 size_t targetCapacity, size_t* written, bool lenient);
EBufferResult convertUTF16toUTF32(const char16_t* source, size_t sourceLength, char32_t* target,
                                  size_t targetCapacity, size_t* written, bool lenient);
EBufferResult convertUTF32toUTF8(const char32_t* source, size_t sourceLength, char* target,
                                 size_t targetCapacity, size_t* written, bool lenient);
EBufferResult convertUTF32toUTF16(const char32_t* source, size_t sourceLength, char16_t* target,
                                  size_t targetCapacity, size_t* written, bool lenient);

/// True when the text begins with one legal UTF-8 sequence (false for an empty text).
bool startsWithValidUTF8(const std::string& text);

// String functions: lenient, never fail; the result ends where the input has its first
// illegal or cut-off character.

/// Wide (UTF-32 here) to UTF-8, the whole length including embedded NULs.
std::string toUTF8(const std::wstring& text);
std::string toUTF8(const wchar_t* text);
/// UTF-8 to wide, the whole length.
std::wstring toWide(const std::string& text);
std::wstring toWide(const char* text);
/// Wide to UTF-8, only the text before the first NUL unit. This is what the log uses.
std::string wideToUTF8(const std::wstring& text);
/// UTF-8 to wide; the result ends at the first NUL.
std::wstring utf8ToWide(const std::string& text);

std::string utf16ToUTF8(const std::u16string& text);
std::string utf32ToUTF8(const std::u32string& text);
std::u16string utf8ToUTF16(const std::string& text);
std::u32string utf8ToUTF32(const std::string& text);
/// Between UTF-16 and UTF-32, by way of UTF-8.
std::u32string utf16ToUTF32(const std::u16string& text);
std::u16string utf32ToUTF16(const std::u32string& text);

/// Wide text as UTF-32 and back, by way of UTF-16 (values that are no scalar value become
/// U+FFFD on the way).
std::u32string wideToUTF32(const std::wstring& text);
std::u32string wideToUTF32(const wchar_t* text);
std::wstring utf32ToWide(const std::u32string& text);

/// True when a strict conversion to UTF-8 succeeds.
bool isValidUTF16(const std::u16string& text);
bool isValidUTF16(const std::wstring& text);
bool isValidUTF32(const std::u32string& text);

}  // namespace Utils
