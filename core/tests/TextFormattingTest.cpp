/*
 * Pins the exact text the formatting helpers produce, mostly through tables of input and expected
 * output that are walked in a loop. Sizes and percentages are cut rather than rounded, and
 * out-of-range digit or decimal counts are clamped instead of refused. Variable expansion is
 * driven by a resolver that also records which names it is asked for, so the order of evaluation
 * can be checked as well as the result.
 */
#include "Utils/TextFormatting.h"

#include <gtest/gtest.h>

#include <map>
#include <typeinfo>
#include <vector>

using namespace Utils;

TEST(TextFormatting, Sizes)
{
    // A size is divided until it fits in the given number of digits. 1000 does not fit in three,
    // so one binary step gives 1000 / 1024 = 0.976 k, while 512 fits and keeps no unit. The last
    // row has 20 digits against a limit of 19 and takes a single step. Zero prints without
    // decimals, but other values keep the point even with 0 decimals.
    const struct { uint64_t size; uint8_t digits, decimals; bool binary; const char* text; } cases[] = {
        {1536, 1, 2, true, "1.50 k"},
        {512, 3, 1, true, "512.0"},
        {0, 3, 2, true, "0"},
        {uint64_t(1) << 60, 1, 0, true, "1024. P"},  // five steps at most
        {1000, 3, 3, true, "0.976 k"},               // decimal threshold, binary steps
        {1500000, 1, 3, false, "1.500 M"},
        {1999, 3, 2, false, "1.99 k"},               // cut, not rounded
        {123, 0, 1, false, "0.1 k"},                 // 0 digits count as 1
        {1536, 1, 200, true, "1.500 k"},             // decimals clamped to the three there are
        {UINT64_MAX, 255, 2, false, "18446744073709551.61 k"},  // digits clamped to 19
    };
    for (const auto& c : cases) {
        const std::string text = c.binary ? formatSizeBinary(c.size, c.digits, c.decimals)
                                          : formatSizeDecimal(c.size, c.digits, c.decimals);
        EXPECT_EQ(text, c.text) << c.size << " " << int(c.digits) << " " << int(c.decimals);
    }
}

TEST(TextFormatting, Percentages)
{
    // A zero part and a zero whole both give a bare 0, so no caller has to guard the division.
    // With 0 decimals the point stays on 50. but not on a result cut down to 0, as for 1 of 1000.
    const struct { uint64_t part, whole; uint8_t decimals; const char* text; } cases[] = {
        {1, 3, 2, "33.33"},  {1, 200, 2, "0.50"}, {0, 7, 2, "0"},      {5, 0, 2, "0"},
        {1, 1000, 0, "0"},   {1, 2, 0, "50."},    {3, 2, 1, "150.0"},
        // 64-bit products would overflow here.
        {UINT64_MAX / 2, UINT64_MAX, 2, "49.99"},
        {2, 3, 255, "66.666666666"},  // decimals clamped to nine
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatPercent(c.part, c.whole, c.decimals), c.text)
            << c.part << "/" << c.whole << " " << int(c.decimals);
}

TEST(TextFormatting, DurationsAndPadding)
{
    // The unit is the largest one that divides the value evenly: 3000 ns becomes 3 us, while 1500
    // ns stays as it is. Seconds are the top unit, hence 7000 s.
    EXPECT_EQ(formatNanoseconds(0), "0 s");
    EXPECT_EQ(formatNanoseconds(1500), "1500 ns");
    EXPECT_EQ(formatNanoseconds(2000000), "2 ms");
    EXPECT_EQ(formatNanoseconds(3000), "3 us");
    EXPECT_EQ(formatNanoseconds(5000000000), "5 s");
    EXPECT_EQ(formatNanoseconds(7000000000000), "7000 s");
    EXPECT_EQ(zeroPadded(42, 5), "00042");
    EXPECT_EQ(zeroPadded(123456, 3), "123456");
    // 3725 s is 1 h 2 min 5 s; this form drops the whole hour.
    EXPECT_EQ(formatMinutesSeconds(3725), "02:05");
    EXPECT_EQ(formatHoursMinutesSeconds(3725), "01:02:05");
    EXPECT_EQ(formatHoursMinutesSeconds(0), "00:00:00");
    // Hours are not wrapped at a day and may grow beyond two digits.
    EXPECT_EQ(formatHoursMinutesSeconds(360000), "100:00:00");
    EXPECT_EQ(toString(-12), "-12");
    EXPECT_EQ(toString(int64_t(1) << 40), "1099511627776");
}

TEST(TextFormatting, ExpandVariables)
{
    std::vector<std::string> asked;
    const std::map<std::string, std::string> values = {{"a", "x"}, {"ax", "deep"}, {"e", ""}};
    // A null result means undefined and yields the UNDEF text, while an empty string is a valid
    // value, as for e. The returned pointer stays good because the map is const and outlives the
    // calls.
    const VariableResolver resolver = [&](const std::string& name) -> const char* {
        asked.push_back(name);
        const auto found = values.find(name);
        return found == values.end() ? nullptr : found->second.c_str();
    };
    const unsigned all = rkParentheses | rkBrackets | rkBraces;
    // In the nested row the inner $(a) gives x, the outer name becomes ax, and that gives deep. In
    // the last row the one closing bracket belongs to the inner reference, so the outer one runs
    // to the end of the text and also asks for ax.
    const struct { const char* text; unsigned kinds; const char* result; } cases[] = {
        {"$(a)", all, "x"},
        {"$(b)", all, "<UNDEF:b>"},
        {"<$(a$(a))>", all, "<deep>"},
        {"$[a]", rkParentheses, "$[a]"},
        {"$[a] ${a}", all, "x x"},
        {"cost $", all, "cost $"},
        {"$$(a)", all, "$x"},
        {"$x", all, "$x"},
        {"[$(e)]", all, "[]"},
        {"$(a", all, "x"},                       // no closing bracket: to the end
        {"$(a]b)", all, "<UNDEF:a]b>"},          // other kinds' brackets are text
        {"$(a$[x)])", all, "<UNDEF:a<UNDEF:x)>>"},  // a nested reference is skipped whole
        {"$(a$(a)", all, "deep"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandVariables(c.text, resolver, c.kinds), c.result) << c.text;

    // The table above has filled the record, so it is emptied to hold the names of this one call.
    asked.clear();
    (void)expandVariables("$(a$(a))", resolver, all);
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "ax"}));  // inner reference first
}

namespace TypeNames
{
struct Extent
{
};
}  // namespace TypeNames

TEST(TextFormatting, SimpleTypeName)
{
    // A name without :: keeps all its words, as unsigned int does. In the vector row the text from
    // the opening bracket up to the allocator's own name goes, int included.
    const struct { const char* name; const char* simple; } cases[] = {
        {"class Utils::Extent", "Extent"},
        {"class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >",
         "string"},
        {"class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class "
         "std::allocator<wchar_t> >",
         "wstring"},
        {"unsigned int", "unsigned int"},
        {"class std::vector<int,class std::allocator<int> >", "vector<allocator<int> >"},
        {"enum ErrorCodes::EResult", "EResult"},
        // The forms this compiler's demangler writes reduce the same way.
        {"std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
         "string"},
        {"Utils::Extent", "Extent"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(simpleTypeName(c.name), c.simple) << c.name;
    // Null counts as an empty name.
    EXPECT_EQ(simpleTypeName(nullptr), "");
}

TEST(TextFormatting, NewlinesToBR)
{
    EXPECT_EQ(newlinesToBR("one\r\ntwo"), "one<BR>two");
    // The break comes from \n alone and \r is dropped, so \r\n gives one break and b\rc closes up
    // to bc.
    EXPECT_EQ(newlinesToBR("a\nb\rc\n"), "a<BR>bc<BR>");
    EXPECT_EQ(newlinesToBR(""), "");
    EXPECT_EQ(newlinesToBRW(L"\u00E9\r\n\u00E8"), L"\u00E9<BR>\u00E8");
}
