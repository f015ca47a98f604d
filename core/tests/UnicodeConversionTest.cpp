/*
 * Checks conversions between UTF-8, UTF-16, UTF-32 and wide strings by comparing results with
 * exact units and bytes. Three layers are exercised: string functions that return the converted
 * text, buffer functions that return a result code and a written count, and core converters that
 * move a source and a target cursor. Well-formed text has to come out the same by different
 * routes, while for malformed text the tests pin how far a conversion gets and which code it
 * reports. Strict and lenient mode differ for surrogates and for values above U+10FFFF, but not
 * for malformed UTF-8.
 */
#include "Utils/UnicodeConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Utils;
using namespace Utils::Unicode;

namespace
{
// Builds the string byte by byte, so a zero byte or a byte above 0x7F can be listed as a plain
// number without a narrowing error.
std::string bytesOf(std::initializer_list<unsigned> values)
{
    std::string text;
    for (unsigned v : values)
        text.push_back(static_cast<char>(v));
    return text;
}
}  // namespace

TEST(UnicodeConversion, EveryScalarValueRoundTrips)
{
    std::u32string all;
    // The surrogate range is left out because its values are not characters and have no valid
    // encoding. The loop starts at 0, so the text begins with a NUL, and the functions used below
    // must go by length and not stop at a terminator.
    for (char32_t c = 0; c <= kMaxCodePoint; ++c)
        if (c < kHighSurrogateFirst || c > kLowSurrogateLast)
            all.push_back(c);

    const std::string utf8 = utf32ToUTF8(all);
    const std::u16string utf16 = utf8ToUTF16(utf8);
    EXPECT_TRUE(isValidUTF32(all));
    EXPECT_TRUE(isValidUTF16(utf16));
    EXPECT_EQ(utf8ToUTF32(utf8), all);
    EXPECT_EQ(utf16ToUTF8(utf16), utf8);
    EXPECT_EQ(utf16ToUTF32(utf16), all);
    EXPECT_EQ(utf32ToUTF16(all), utf16);

    // The buffer functions and the wide forms give the same texts.
    std::vector<char16_t> units(utf8.size() + 1);
    // The byte count is enough room for the units: a sequence of one to three bytes becomes one
    // unit and a four-byte sequence becomes two.
    size_t written = 0;
    EXPECT_EQ(convertUTF8toUTF16(utf8.data(), utf8.size(), units.data(), units.size(), &written),
              brOK);
    EXPECT_EQ(std::u16string(units.data(), written), utf16);
    const std::wstring wide = toWide(utf8);
    // Equal sizes hold only where wchar_t has 32 bits; with 16-bit units the characters above
    // U+FFFF would count twice.
    EXPECT_EQ(wide.size(), all.size());
    EXPECT_EQ(toUTF8(wide), utf8);
    EXPECT_EQ(wideToUTF32(wide), all);
    EXPECT_EQ(utf32ToWide(all), wide);
}

TEST(UnicodeConversion, EncodingLengthsAtTheBoundaries)
{
    // The rows sit on both sides of the points where the UTF-8 form grows by a byte, and where
    // UTF-16 changes from one unit to two. For U+1F600, subtracting 0x10000 leaves 0xF600: its
    // upper ten bits are 0x3D and give 0xD83D, its lower ten are 0x200 and give 0xDE00.
    const struct { char32_t c; std::string utf8; std::u16string utf16; } cases[] = {
        {0x7F, bytesOf({0x7F}), u"\x7F"},
        {0x80, bytesOf({0xC2, 0x80}), u"\x80"},
        {0x7FF, bytesOf({0xDF, 0xBF}), u"\x7FF"},
        {0x800, bytesOf({0xE0, 0xA0, 0x80}), u"\x800"},
        {0xE9, bytesOf({0xC3, 0xA9}), u"\xE9"},
        {0xFFFF, bytesOf({0xEF, 0xBF, 0xBF}), std::u16string(1, char16_t(0xFFFF))},
        {0x10000, bytesOf({0xF0, 0x90, 0x80, 0x80}), {char16_t(0xD800), char16_t(0xDC00)}},
        {0x1F600, bytesOf({0xF0, 0x9F, 0x98, 0x80}), {char16_t(0xD83D), char16_t(0xDE00)}},
        {0x10FFFF, bytesOf({0xF4, 0x8F, 0xBF, 0xBF}), {char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf32ToUTF8(std::u32string(1, c.c)), c.utf8) << std::hex << uint32_t(c.c);
        EXPECT_EQ(utf8ToUTF16(c.utf8), c.utf16) << std::hex << uint32_t(c.c);
        EXPECT_EQ(utf16ToUTF8(c.utf16), c.utf8) << std::hex << uint32_t(c.c);
    }
}

TEST(UnicodeConversion, MalformedUTF8StopsTheConversionInBothModes)
{
    // Each input starts with a valid "ab", so one expected text serves the whole table. The
    // letters after the bad bytes would show up in the result if a converter skipped the damage
    // and went on.
    const struct { const char* what; std::string input; } cases[] = {
        {"cut-off sequence", bytesOf({'a', 'b', 0xC3})},
        {"overlong slash", bytesOf({'a', 'b', 0xC0, 0xAF, 'c'})},
        {"encoded surrogate", bytesOf({'a', 'b', 0xED, 0xA0, 0x80, 'c'})},
        {"stray continuation", bytesOf({'a', 'b', 0x80, 'c'})},
        {"above U+10FFFF", bytesOf({'a', 'b', 0xF4, 0x90, 0x80, 0x80, 'c'})},
        {"five-byte lead", bytesOf({'a', 'b', 0xF8, 0x88, 0x80, 0x80, 0x80, 'c'})},
        {"overlong three bytes", bytesOf({'a', 'b', 0xE0, 0x80, 0xAF, 'c'})},
        {"bad second continuation", bytesOf({'a', 'b', 0xE2, 0x82, 'c', 'd'})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.input), L"ab") << c.what;
        EXPECT_EQ(utf8ToUTF16(c.input), u"ab") << c.what;
        EXPECT_EQ(utf8ToUTF32(c.input), U"ab") << c.what;
        // Lenient mode does not loosen the decoding of UTF-8: even the encoded surrogate ED A0 80
        // is refused in both passes.
        for (bool lenient : {false, true}) {
            char32_t out[16];
            // The odd start value shows that the count is set on failure too.
            size_t written = 99;
            const EBufferResult r = convertUTF8toUTF32(c.input.data(), c.input.size(), out, 16,
                                                       &written, lenient);
            EXPECT_EQ(written, 2u) << c.what;
            // Length 3 picks out the cut-off sequence, the one row where more input could still
            // complete the character. A new three-byte row with another kind of error would break
            // this choice.
            EXPECT_EQ(r, c.input.size() == 3 ? brSourceExhausted : brSourceIllegal) << c.what;
        }
    }
}

TEST(UnicodeConversion, CoreConverterLeavesTheCursorOnTheOffendingCharacter)
{
    // The offsets matter below: 'x' is byte 0, the four-byte character is bytes 1 to 4, and the
    // illegal 0xC0 is byte 5.
    const std::string input = bytesOf({'x', 0xF0, 0x9F, 0x98, 0x80, 0xC0, 0xAF});
    const auto* begin = reinterpret_cast<const unsigned char*>(input.data());
    const auto* source = begin;
    char16_t out[8];
    char16_t* target = out;
    EXPECT_EQ(utf8ToUTF16(source, begin + input.size(), target, out + 8, cmLenient),
              crSourceIllegal);
    EXPECT_EQ(source - begin, 5);
    // One unit for 'x' and two for the surrogate pair.
    EXPECT_EQ(target - out, 3);

    // No room for the surrogate pair: back on the lead byte, nothing of it written.
    source = begin;
    // The converter moves both cursors through its arguments, so each has to be set back before
    // the next call.
    target = out;
    // Of the two units of room 'x' takes one, which leaves one for a character that needs two.
    EXPECT_EQ(utf8ToUTF16(source, begin + input.size(), target, out + 2, cmStrict),
              crTargetExhausted);
    EXPECT_EQ(source - begin, 1);
    EXPECT_EQ(target - out, 1);

    // A UTF-16 high surrogate that ends the input is source exhausted, cursor on it.
    const std::u16string units = {u'A', char16_t(0xD83D)};
    const char16_t* s16 = units.data();
    unsigned char bytes[8];
    unsigned char* t8 = bytes;
    // Lenient mode does not turn the cut-off pair into a lone surrogate, because the low half
    // could still follow in a later piece.
    EXPECT_EQ(Unicode::utf16ToUTF8(s16, units.data() + 2, t8, bytes + 8, cmLenient),
              crSourceExhausted);
    EXPECT_EQ(s16 - units.data(), 1);
    EXPECT_EQ(t8 - bytes, 1);

    // A character whose UTF-8 form does not fit is not written at all.
    const std::u16string euro = u"a\u20AC";
    s16 = euro.data();
    t8 = bytes;
    // Room for three bytes: 'a' takes one, and the euro sign needs three where two are left.
    EXPECT_EQ(Unicode::utf16ToUTF8(s16, euro.data() + 2, t8, bytes + 3, cmStrict),
              crTargetExhausted);
    EXPECT_EQ(s16 - euro.data(), 1);
    EXPECT_EQ(t8 - bytes, 1);
}

TEST(UnicodeConversion, LoneSurrogatesInUTF16)
{
    const std::u16string lone = {u'A', char16_t(0xD800), u'B'};
    // The string function is lenient here: the lone 0xD800 is written in the three-byte pattern as
    // ED A0 80, and the text after it is kept.
    EXPECT_EQ(utf16ToUTF8(lone), bytesOf({0x41, 0xED, 0xA0, 0x80, 0x42}));
    EXPECT_FALSE(isValidUTF16(lone));
    const std::u16string lowFirst = {char16_t(0xDC00), u'B'};
    EXPECT_EQ(utf16ToUTF8(lowFirst), bytesOf({0xED, 0xB0, 0x80, 0x42}));
    EXPECT_FALSE(isValidUTF16(lowFirst));

    // Strict stops on the surrogate; lenient passes it on as a value.
    char32_t out[4];
    size_t written = 0;
    EXPECT_EQ(convertUTF16toUTF32(lone.data(), lone.size(), out, 4, &written, false),
              brSourceIllegal);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(convertUTF16toUTF32(lone.data(), lone.size(), out, 4, &written, true), brOK);
    EXPECT_EQ(std::u32string(out, written), (std::u32string{U'A', char32_t(0xD800), U'B'}));

    // The three-byte form is illegal to the UTF-8 decoder: no round trip past the surrogate.
    EXPECT_EQ(utf16ToUTF32(lone), U"A");

    // A high surrogate at the end is source exhausted.
    EXPECT_EQ(utf16ToUTF8({u'A', char16_t(0xD83D)}), "A");
}

TEST(UnicodeConversion, UTF32OutOfRangeAndSurrogates)
{
    for (bool lenient : {false, true}) {
        const char32_t tooBig[] = {0x110000, U'z'};
        char bytes[8];
        size_t written = 0;
        // Towards UTF-8 a value above U+10FFFF is replaced by U+FFFD, the bytes EF BF BD, and the
        // conversion carries on to 'z'. The result is still illegal in both modes, so this code
        // does not mean that the output ends at the bad character.
        EXPECT_EQ(convertUTF32toUTF8(tooBig, 2, bytes, 8, &written, lenient), brSourceIllegal);
        EXPECT_EQ(std::string(bytes, written), bytesOf({0xEF, 0xBF, 0xBD, 'z'})) << lenient;
    }

    const char32_t mixed[] = {U'a', 0x110000, U'b'};
    char16_t units[8];
    size_t written = 0;
    // Towards UTF-16 the modes differ: strict drops the value, goes on to 'b' and reports it as
    // illegal, while lenient writes U+FFFD and reports success.
    EXPECT_EQ(convertUTF32toUTF16(mixed, 3, units, 8, &written, false), brSourceIllegal);
    EXPECT_EQ(std::u16string(units, written), u"ab");
    EXPECT_EQ(convertUTF32toUTF16(mixed, 3, units, 8, &written, true), brOK);
    EXPECT_EQ(std::u16string(units, written), u"a\uFFFDb");

    const char32_t surrogate[] = {U'a', 0xDC00, U'b'};
    // A surrogate, unlike a value that is too big, ends the strict conversion at once, so 'b' is
    // not reached and one unit is written.
    EXPECT_EQ(convertUTF32toUTF16(surrogate, 3, units, 8, &written, false), brSourceIllegal);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(convertUTF32toUTF16(surrogate, 3, units, 8, &written, true), brOK);
    EXPECT_EQ(std::u16string(units, written), u"a\uFFFDb");

    char bytes[8];
    EXPECT_EQ(convertUTF32toUTF8(surrogate, 3, bytes, 8, &written, false), brSourceIllegal);
    EXPECT_EQ(written, 1u);
    // Lenient output depends on the target: UTF-8 gets the surrogate's own three-byte form, where
    // UTF-16 above got U+FFFD.
    EXPECT_EQ(convertUTF32toUTF8(surrogate, 3, bytes, 8, &written, true), brOK);
    EXPECT_EQ(std::string(bytes, written), bytesOf({'a', 0xED, 0xB0, 0x80, 'b'}));
    EXPECT_FALSE(isValidUTF32(std::u32string(surrogate, 3)));
    EXPECT_FALSE(isValidUTF32(std::u32string{char32_t(0x10FFFF), char32_t(0x110000)}));
}

TEST(UnicodeConversion, BufferFunctionsReportTargetExhaustion)
{
    const std::string smiley = bytesOf({0xF0, 0x9F, 0x98, 0x80});
    char16_t units[4];
    size_t written = 99;
    EXPECT_EQ(convertUTF8toUTF16(smiley.data(), smiley.size(), units, 1, &written),
              brTargetExhausted);
    EXPECT_EQ(written, 0u);
    // This call also fills the two units that the UTF-16 to UTF-8 checks below read, so it has to
    // come before them.
    EXPECT_EQ(convertUTF8toUTF16(smiley.data(), smiley.size(), units, 2, &written), brOK);
    EXPECT_EQ(written, 2u);

    char bytes[4];
    EXPECT_EQ(convertUTF16toUTF8(units, 2, bytes, 3, &written), brTargetExhausted);
    EXPECT_EQ(written, 0u);
    // The count is optional; a null pointer is accepted for it.
    EXPECT_EQ(convertUTF16toUTF8(units, 2, bytes, 4, nullptr), brOK);
    EXPECT_EQ(std::string(bytes, 4), smiley);

    char32_t one[1];
    const char32_t two[] = {U'a', U'b'};
    EXPECT_EQ(convertUTF32toUTF16(two, 2, units, 1, &written, true), brTargetExhausted);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(convertUTF16toUTF32(u"ab", 2, one, 1, &written, false), brTargetExhausted);
    EXPECT_EQ(written, 1u);
}

TEST(UnicodeConversion, StartsWithValidUTF8)
{
    // The two F4 rows straddle the upper limit: F4 8F BF BF is U+10FFFF, and F4 90 80 80 would be
    // 0x110000. Empty text counts as not valid, since there is no sequence to start with.
    const struct { std::string text; bool valid; } cases[] = {
        {"", false},
        {bytesOf({0x80}), false},
        {bytesOf({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {bytesOf({0xF4, 0x90, 0x80, 0x80}), false},
        {bytesOf({0xC3, 0xA9, 0xFF}), true},  // only the first sequence counts
        {bytesOf({0xC3}), false},
        {"a", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startsWithValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(UnicodeConversion, EmbeddedNulsAndWideForms)
{
    // The explicit length keeps the NUL and the letters behind it; built from the literal alone
    // the string would end after "ab".
    const std::wstring withNul(L"ab\0cd", 5);
    // The two families treat an embedded NUL differently: wideToUTF8 and utf8ToWide stop there,
    // toUTF8 and toWide keep the full length. Swapping one for the other can cut text without an
    // error.
    EXPECT_EQ(wideToUTF8(withNul), "ab");
    EXPECT_EQ(toUTF8(withNul), std::string("ab\0cd", 5));
    EXPECT_EQ(toUTF8(L"\u00e9t\u00e9"), "\xC3\xA9t\xC3\xA9");
    // The cast selects the pointer overload, for which null means empty text.
    EXPECT_EQ(toUTF8(static_cast<const wchar_t*>(nullptr)), "");

    const std::string narrow("ab\0cd", 5);
    EXPECT_EQ(toWide(narrow), std::wstring(L"ab\0cd", 5));
    EXPECT_EQ(utf8ToWide(narrow), L"ab");
    EXPECT_EQ(toWide("\xC3\xA9"), L"\u00e9");
    EXPECT_EQ(toWide(static_cast<const char*>(nullptr)), L"");

    // Wide text is UTF-32 here: a supplementary character is one unit.
    EXPECT_EQ(toWide("\xF0\x9F\x98\x80"), std::wstring(1, wchar_t(0x1F600)));
    EXPECT_TRUE(isValidUTF16(std::wstring(L"plain")));
    EXPECT_FALSE(isValidUTF16(std::wstring(1, wchar_t(0xD800))));
    // A wide unit can hold a value beyond the Unicode range, and it comes out as U+FFFD.
    EXPECT_EQ(wideToUTF32(std::wstring(1, wchar_t(0x110000))), U"\uFFFD");
}
