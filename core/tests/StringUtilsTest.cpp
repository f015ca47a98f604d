/*
 * Pins the edge cases of the string helpers: trimming and splitting, quoted tokens, ASCII case,
 * hex, address checks, fixed-size binary fields, locale conversion and random numbers. Most tests
 * run a table of inputs through one function and print the failing input. Many expectations fix
 * how bad input is reported, which differs by function: a false result, an empty string or a
 * reserved number.
 */
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace Utils;

namespace
{
// Starts from an empty vector for each call, because split() appends to the one it is given.
std::vector<std::string> splitOf(const std::string& text, const std::string& delimiters,
                                 const std::string& trimSet)
{
    std::vector<std::string> pieces;
    split(text, delimiters, trimSet, pieces);
    return pieces;
}

using Tokens = std::vector<std::string>;
}  // namespace

TEST(StringUtils, Trim)
{
    // The explicit length keeps the embedded NULs; built from the bare literal, the string would
    // end at the first one. The default set trims NUL at both ends but leaves the one between b
    // and c.
    EXPECT_EQ(trim(std::string(" \t\0a b\0c\t \0", 11)), std::string("a b\0c", 5));
    EXPECT_EQ(trim(std::string(" \t\0 ", 4)), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("xxaxbxx", "x"), "axb");
    // An empty set trims nothing; it does not fall back to the default one.
    EXPECT_EQ(trim("abc", ""), "abc");
    EXPECT_EQ(trimW(L"  w  ", L" "), L"w");
}

TEST(StringUtils, Split)
{
    // Trimming applies to each piece, and the empty piece between two delimiters is kept.
    EXPECT_EQ(splitOf(" a, b ,,c ", ",", " "), (Tokens{"a", "b", "", "c"}));
    EXPECT_EQ(splitOf("a,", ",", " "), (Tokens{"a", ""}));
    EXPECT_EQ(splitOf("a", ",", " "), (Tokens{"a"}));
    // Empty or blank text gives no pieces at all, whereas "a," still gives an empty last one.
    EXPECT_EQ(splitOf("", ",", " "), Tokens{});
    EXPECT_EQ(splitOf("   ", ",", " "), Tokens{});
    // The delimiter text is a set of single characters, not one sequence to match.
    EXPECT_EQ(splitOf("a;b c", ";, ", " "), (Tokens{"a", "b", "c"}));

    // Pieces are appended to what the vector holds; without a trim set they stay as they are.
    Tokens pieces{"x"};
    split(" a , b", ",", pieces);
    EXPECT_EQ(pieces, (Tokens{"x", " a ", " b"}));

    std::vector<std::wstring> wide;
    splitW(L"a|b", L"|", L" ", wide);
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(StringUtils, Tokenize)
{
    // The return value tells whether the text was complete, and tokens found before a problem are
    // still delivered. An unterminated quote keeps its partial token "b c", while a lone escape at
    // the end adds none.
    const struct { std::string text; bool keepEmpty; Tokens tokens; bool complete; } cases[] = {
        {"a \"b c\" d\\ e", false, {"a", "b c", "d e"}, true},
        {"a \"b c", false, {"a", "b c"}, false},          // unterminated quote
        {"a b\\", false, {"a"}, false},                   // escape at the end
        {"\\", false, {}, false},
        {"", true, {}, true},
        {"a  b", false, {"a", "b"}, true},
        {"a  b", true, {"a", "", "b"}, true},
        {" a", true, {"a"}, true},                        // a leading separator adds nothing
        {"a ", true, {"a", ""}, true},                    // a trailing one does
        {"\"\" x", false, {"", "x"}, true},               // empty quotes give an empty token
        {"\"a\" b", true, {"a", "", "b"}, true},          // separator after a closing quote
        {"x\"y\"", false, {"x\"y\""}, true},              // quotes inside a token are text
    };
    for (const auto& c : cases) {
        Tokens tokens;
        EXPECT_EQ(tokenize(c.text, " ", "\"", "\\", c.keepEmpty, tokens), c.complete) << c.text;
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
    std::vector<std::wstring> wide;
    // An empty escape set turns escaping off.
    EXPECT_TRUE(tokenizeW(L"\u00E9 'f g'", L" ", L"'", L"", false, wide));
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"\u00E9", L"f g"}));
}

TEST(StringUtils, AsciiCase)
{
    // '@' and '[' are the neighbours of 'A' to 'Z', as '`' and '{' are of 'a' to 'z', so they
    // catch a range that is off by one. The bytes above 0x7F stay untouched, which keeps UTF-8
    // text intact.
    EXPECT_EQ(asciiToLower("AbZ\xC3\x84@["), "abz\xC3\x84@[");
    EXPECT_EQ(asciiToUpper("abz\xC3\xA4`{"), "ABZ\xC3\xA4`{");
    EXPECT_EQ(toLowerCopy("MiXeD 1"), "mixed 1");
    EXPECT_EQ(toUpperCopy("MiXeD 1"), "MIXED 1");
    EXPECT_TRUE(isPrintableAscii(""));
    // 0x7F counts as printable here, unlike in isprint(); escapeNonPrintable() likewise leaves it
    // alone.
    EXPECT_TRUE(isPrintableAscii("a~\x7F"));
    EXPECT_FALSE(isPrintableAscii("a\tb"));
    EXPECT_FALSE(isPrintableAscii("\xC3\xA4"));
    EXPECT_TRUE(isLowerCaseAscii("abc 1"));
    EXPECT_FALSE(isLowerCaseAscii("aBc"));
    // The case checks accept digits and spaces but refuse control characters, even with no letter
    // of the wrong case.
    EXPECT_FALSE(isLowerCaseAscii("ab\n"));
    EXPECT_TRUE(isUpperCaseAscii("ABC 1"));
    EXPECT_FALSE(isUpperCaseAscii("AbC"));
}

TEST(StringUtils, HexAndEscapes)
{
    const unsigned char bytes[] = {0x01, 0xAB};
    EXPECT_EQ(hexDump(bytes, 2, true, true, ' '), "0x01 0xAB");
    EXPECT_EQ(hexDump(bytes, 2, false, false, ' '), "01 ab");
    EXPECT_EQ(hexDump(bytes, 0, true, true, ' '), "");
    EXPECT_EQ(toHex(bytes, 2, true), "01AB");
    EXPECT_EQ(toHex(bytes, 2, false), "01ab");

    EXPECT_EQ(parseHex("1F"), 31u);
    EXPECT_EQ(parseHex("ff"), 255u);
    EXPECT_EQ(parseHex(""), 0u);
    // UINT64_MAX marks text that is not plain hex digits. A "0x" prefix fails too, because of its
    // 'x'.
    EXPECT_EQ(parseHex("1G"), UINT64_MAX);
    EXPECT_EQ(parseHex("0x10"), UINT64_MAX);
    // Seventeen digits do not fail: the leading 1 is shifted out of the 64 bits and the last
    // sixteen digits remain.
    EXPECT_EQ(parseHex("123456789ABCDEF01"), 0x23456789ABCDEF01u);

    const unsigned char text[] = {'a', 0x7F, 0x80, 0x0A, 0xFE};
    EXPECT_EQ(escapeNonPrintable(text, 5), "a\x7F\\x80\\x0a\\xfe");
    // Only the hex digits change case; the 'x' stays small.
    EXPECT_EQ(escapeNonPrintableUpper(text, 5), "a\x7F\\x80\\x0A\\xFE");
}

TEST(StringUtils, Addresses)
{
    // The two flags select which forms are accepted; with both set, either will do. An IPv6
    // address needs its eight fields written out, so the short form "::1" is refused.
    const struct { const char* text; bool v4, v6, valid; } ips[] = {
        {"192.168.0.1", true, false, true},
        {"256.1.1.1", true, false, false},
        {"1.2.3", true, false, false},
        {"-1.2.3.4", true, false, false},
        {"1.2.3.4x", true, false, false},
        {"1..2.3.4", true, false, true},  // empty fields are dropped
        {"2001:db8:0:0:0:0:0:1", false, true, true},
        {"2001:db8:0:0:0:0:0:1", true, false, false},
        {"2001:db8:0:0:0:0:0:1", true, true, true},
        {"::1", false, true, false},
        {"2001:db8:0:0:0:0:0:12345", false, true, false},
        {"2001:db8:0:0:0:0:0:g", false, true, false},
        {"192.168.0.1", false, true, false},
    };
    for (const auto& c : ips)
        EXPECT_EQ(isValidIPAddress(c.text, c.v4, c.v6), c.valid) << c.text;

    // Blanks around the number are ignored and the range is 1 to 65535. The twenty-digit value
    // must be refused rather than overflow into that range.
    const struct { const char* text; bool valid; } ports[] = {
        {" 80 ", true}, {"1", true}, {"65535", true}, {"0", false}, {"65536", false},
        {"80a", false}, {"", false}, {"99999999999999999999", false},
    };
    for (const auto& c : ports)
        EXPECT_EQ(isValidPort(c.text), c.valid) << c.text;

    // With domain set, a single label is not enough and a digit in the last label is refused, as
    // in "c0m". Without it "example" passes, but a last label that starts with a digit still
    // fails.
    const struct { const char* text; bool domain, valid; } hosts[] = {
        {"example.com", true, true},
        {"a.b-c.org", true, true},
        {"mail.example.c0m", true, false},
        {"example", true, false},
        {"-bad.com", true, false},
        {"example.", true, true},   // the last label may be empty
        {"example", false, true},
        {"my-host.local", false, true},
        {"host.1abc", false, false},
        {"host..local", false, false},
        {"", false, false},
        {"h_st", false, false},
    };
    for (const auto& c : hosts)
        EXPECT_EQ(isValidHostName(c.text, c.domain), c.valid) << c.text << " " << c.domain;
}

TEST(StringUtils, BinaryFields)
{
    // The initializer fills the other 13 bytes with zeros, and the text ends at the first of them.
    const char field[16] = {'a', 'b', 'c'};
    EXPECT_EQ(textFromBuffer(field, 0, 16), "abc");
    // The numbers are a begin and an exclusive end, not a length: 1 to 4 gives three characters. A
    // begin at or above the end gives empty text.
    EXPECT_EQ(textFromBuffer("abcdef", 1, 4), "bcd");
    EXPECT_EQ(textFromBuffer(field, 4, 4), "");
    EXPECT_EQ(textFromBuffer(field, 5, 4), "");

    // Little-endian UTF-16. The units 0xD83D and 0xDE00 form a surrogate pair: 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, one wide character. The zero unit after 'x' ends the text, so 'y' is
    // reached only by starting at byte 12.
    const unsigned char wide[] = {'H', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 'x', 0, 0, 0, 'y', 0};
    EXPECT_EQ(textFromBufferW(wide, 0, sizeof wide), std::wstring(L"H\u00E9") + wchar_t(0x1F600) + L"x");
    EXPECT_EQ(textFromBufferW(wide, 0, 3), L"H");  // the half unit is not taken
    EXPECT_EQ(textFromBufferW(wide, 12, 14), L"y");
    EXPECT_EQ(textFromBufferW(wide, 2, 2), L"");

    // The flag chooses what may follow the first NUL: zeros when false, spaces when true. Text
    // without a NUL passes if it has no control characters.
    const struct { std::string bytes; bool filled, padded; } fields[] = {
        {std::string("abc\0\0\0", 6), false, true},
        {std::string("abc\0\0x", 6), false, false},
        {std::string("abc\0  ", 6), true, true},
        {std::string("abc\0 x", 6), true, false},
        {std::string("abc\0", 4), true, true},
        {"abc", false, true},
        {"a\x01", false, false},
        {"", false, true},
    };
    for (const auto& c : fields)
        EXPECT_EQ(isPaddedText(c.bytes.data(), c.bytes.size(), c.filled), c.padded)
            << testing::PrintToString(c.bytes) << c.filled;

    const unsigned char zeros[4] = {};
    const unsigned char sevens[3] = {7, 7, 7};
    EXPECT_TRUE(isAllZero(zeros, 4));
    // A length of zero is true whatever the buffer holds.
    EXPECT_TRUE(isAllZero(sevens, 0));
    EXPECT_FALSE(isAllZero(sevens, 3));
    EXPECT_TRUE(isAllEqual(sevens, 3, 7));
    EXPECT_FALSE(isAllEqual(zeros, 4, 7));
}

TEST(StringUtils, LocaleConversions)
{
    // The C locale converts ASCII and refuses the rest.
    EXPECT_EQ(wideToMultibyte(L"plain"), "plain");
    EXPECT_EQ(multibyteToWide("plain"), L"plain");
    EXPECT_EQ(wideToMultibyte(L""), "");
    // One character that cannot be converted empties the whole result, so an empty answer alone
    // does not tell failure from empty input.
    EXPECT_EQ(wideToMultibyte(L"\u00E9"), "");
}

TEST(StringUtils, Random64)
{
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t value = random64();
        // The mask picks the top bit of each byte. It has to be clear, so a value carries at most
        // 56 random bits.
        EXPECT_EQ(value & 0x8080808080808080u, 0u);
        seen.insert(value);
    }
    // Leaves room for a few repeats while still catching a generator that is stuck or has a short
    // cycle.
    EXPECT_GT(seen.size(), 990u);

    // Threads draw their own sequences: two threads started together differ.
    uint64_t a = 0, b = 0;
    std::thread first([&a] { a = random64(); });
    std::thread second([&b] { b = random64(); });
    // Both joins must come before the comparison; reading a and b while the threads may still
    // write them would be a data race.
    first.join();
    second.join();
    EXPECT_NE(a, b);
}
