/*
 * Turns the raw bytes of FAT names into UTF-8, with a table of 128 strings for the bytes from 0x80
 * up. An 11-byte short name is first cut into base and extension, trimmed and joined with a dot;
 * then its first byte is unescaped, and the conversion comes last. The order matters, because the
 * first-byte test looks for raw code page values, which the conversion replaces.
 */
#include "FileSystems/CodePage437.h"

#include <string_view>

namespace FileSystems
{

namespace
{

/// UTF-8 forms of the bytes 0x80 to 0xFF.
constexpr const char* UpperHalf[128] = {
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",  // 0x80
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",  // 0x88
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",  // 0x90
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",  // 0x98
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",  // 0xA0
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",  // 0xA8
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",  // 0xB0
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",  // 0xB8
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",  // 0xC0
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",  // 0xC8
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",  // 0xD0
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",  // 0xD8
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",  // 0xE0
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",  // 0xE8
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",  // 0xF0
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",  // 0xF8
};

// The view points into the caller's bytes, so they must outlive it. Blanks inside a name stay; a
// field of nothing but blanks gives an empty view, since the second loop stops at begin.
std::string_view trimmed(const uint8_t* bytes, size_t length)
{
    auto blank = [](uint8_t c) { return c == ' ' || c == '\t' || c == 0; };
    size_t begin = 0;
    while (begin < length && blank(bytes[begin]))
        ++begin;
    while (length > begin && blank(bytes[length - 1]))
        --length;
    return std::string_view(reinterpret_cast<const char*>(bytes) + begin, length - begin);
}

}  // namespace

// Bytes below 0x80 pass unchanged, zero and control characters included. 0x80 takes table entry 0,
// and 0xE5 takes entry 101, a Greek small sigma.
std::string cp437ToUTF8(const uint8_t* bytes, size_t length)
{
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] < 0x80)
            text += char(bytes[i]);
        else
            text += UpperHalf[bytes[i] - 0x80];
    }
    return text;
}

// Reads 11 bytes: "README  TXT" gives "README.TXT", and a blank extension adds no dot.
std::string shortNameToUTF8(const uint8_t* entry)
{
    std::string raw(trimmed(entry, 8));
    const std::string_view extension = trimmed(entry + 8, 3);
    if (!extension.empty()) {
        raw += '.';
        raw += extension;
    }
    if (raw.empty())
        return raw;
    // FAT marks a deleted entry with 0xE5, so a name that really begins with that byte is stored
    // with 0x05, restored here. A deleted name has lost its first character and shows '?' instead.
    // The else keeps a restored 0xE5 from becoming '?' too.
    if (uint8_t(raw[0]) == 0x05)
        raw[0] = char(0xE5);
    else if (uint8_t(raw[0]) == 0xE5)
        raw[0] = '?';
    return cp437ToUTF8(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

}  // namespace FileSystems
