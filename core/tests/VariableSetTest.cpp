/*
 * Checks a set of named text variables: how typed values become text, how lookups fall back to a
 * parent set, how the set is written out as Lua source, and how one point in time expands into a
 * group of variables. Setting a name keeps a value that is already there, while assigning replaces
 * it. Parents are linked by pointer, so the tests declare them before their children and they
 * outlive them.
 */
#include "Translation/VariableSet.h"

#include "KxTest/LogCapture.h"
#include "KxTest/ScopedEnv.h"
#include "Utils/Time.h"

#include <gtest/gtest.h>

TEST(VariableSet, ValuesBecomeTextAndTheFirstValueStays)
{
    Translation::VariableSet variables;
    variables.set("Signed", int32_t(-5));
    // Above the signed 32-bit maximum, so a detour through int32_t would show up as a negative
    // number; the next value is the 64-bit maximum for the same reason.
    variables.set("Unsigned", uint32_t(4000000000u));
    variables.set("Big", uint64_t(18446744073709551615ull));
    variables.set("Yes", true);
    variables.set("No", false);
    variables.set("Text", "a b");
    variables.set("Null", static_cast<const char*>(nullptr));
    variables.set("Text", std::string("replaced?"));
    variables.set("Yes", false);

    const std::map<std::string, std::string> expected = {
        {"Big", "18446744073709551615"}, {"No", "false"}, {"Null", ""},  {"Signed", "-5"},
        {"Text", "a b"},                 {"Unsigned", "4000000000"},     {"Yes", "true"},
    };
    // Comparing the whole map also proves that the repeated calls for "Text" and "Yes" changed
    // nothing and that no extra names appeared.
    EXPECT_EQ(variables.variables(), expected);
    ASSERT_NE(variables.find("Text"), nullptr);
    EXPECT_EQ(*variables.find("Text"), "a b");
    EXPECT_EQ(variables.find("text"), nullptr);
}

TEST(VariableSet, LookupsWalkTheParentChain)
{
    Translation::VariableSet grandParent;
    grandParent.set("Deep", "g");
    grandParent.set("Shared", "g");
    Translation::VariableSet parent(&grandParent);
    parent.set("Shared", "p");
    Translation::VariableSet child(&parent);
    child.set("Own", int64_t(-9000000000));

    EXPECT_EQ(child.get("Deep"), "g");
    EXPECT_EQ(child.get("Shared"), "p");
    EXPECT_EQ(child.get("Own"), "-9000000000");
    // A missing name and an empty value look the same through get(); contains() tells them apart.
    EXPECT_EQ(child.get("None"), "");
    EXPECT_TRUE(child.contains("Deep"));
    EXPECT_FALSE(child.contains("None"));
    EXPECT_EQ(child.find("Deep"), nullptr);  // own variables only

    Translation::VariableSet copy = child;  // shares the parent
    EXPECT_EQ(copy.get("Shared"), "p");

    // The name is taken, so this call has no effect; only assign() below changes the value.
    child.set("Own", "kept");
    EXPECT_EQ(child.get("Own"), "-9000000000");
    child.assign("Own", "replaced");
    EXPECT_EQ(child.get("Own"), "replaced");
    child.assign("Own", int32_t(7));
    EXPECT_EQ(child.get("Own"), "7");

    // A cycle of parents cannot hang a lookup.
    Translation::VariableSet a;
    Translation::VariableSet b(&a);
    a.setParent(&b);
    EXPECT_FALSE(a.contains("x"));
}

TEST(VariableSet, PrologueWritesOnlyPlainDecimalsBare)
{
    // A value is written bare when it is an optional minus, digits, and optionally a point with
    // digits on both sides; anything else is quoted. Lua itself would read 0x10 or 1e3 as numbers,
    // which would change the text. Control characters become three-digit decimal escapes, so 0x1f
    // is 31 and gives \031, and a digit that follows cannot be taken into the escape. Bytes from
    // 0x80 up pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"3", "3"},
        {"-12.50", "-12.50"},
        {"3 apples", "\"3 apples\""},
        {"", "\"\""},
        {"12 ", "\"12 \""},
        {"1e3", "\"1e3\""},
        {"0x10", "\"0x10\""},
        {"inf", "\"inf\""},
        {"nan", "\"nan\""},
        {"1.", "\"1.\""},
        {".5", "\".5\""},
        {"-", "\"-\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"ends\\", "\"ends\\\\\""},
        {"a\nb\rc", "\"a\\nb\\rc\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\000\\001\\031\\127\""},
        {"\xc3\xa9\xff", "\"\xc3\xa9\xff\""},
    };
    for (const auto& [value, written] : cases) {
        Translation::VariableSet variables;
        variables.set("Count", value);
        std::string prologue;
        variables.appendLuaPrologue(prologue);
        EXPECT_EQ(prologue, "Vars = { }\nlocal Count = " + written + ";\nVars.Count = " + written + ";\n")
            << value;
    }

    Translation::VariableSet parent;
    parent.set("Parent", "1");
    Translation::VariableSet child(&parent);
    child.set("B", "2");
    child.set("A", "1");
    std::string prologue;
    child.appendLuaPrologue(prologue);
    // Names come out in sorted order, not in the order they were set, and the parent's variables
    // are not written.
    EXPECT_EQ(prologue, "Vars = { }\nlocal A = 1;\nVars.A = 1;\nlocal B = 2;\nVars.B = 2;\n");
}

TEST(VariableSet, DateTimeVariables)
{
    // The expected hours depend on the zone, and the day and month names and the date layout on
    // the locale, so both are fixed before any formatting.
    KxLogTest::ScopedTimeZone zone("Europe/Berlin");
    KxEnvTest::ScopedEnv locale("LC_ALL", "C");
    // Tuesday 2020-03-03 14:05:09 in Berlin (CET, UTC+1).
    const Utils::Time time = Utils::Time::fromUnixTimeUS(1583240709ull * 1000000);
    Translation::VariableSet variables;
    variables.addDateTime("Start", time, true);
    // The numeric fields have no leading zeros, but the composed time and short date do: minute 5
    // is "5" alone and "05" in "14:05".
    const std::map<std::string, std::string> expected = {
        {"StartYear", "2020"},      {"StartMonth", "3"},        {"StartDay", "3"},
        {"StartHour", "14"},        {"StartMinute", "5"},       {"StartSecond", "9"},
        {"StartWeekDay", "Tue"},    {"StartTimeStamp", "1583240709"},
        {"StartTime", "14:05"},     {"StartDateShort", "03/03/20"},
        {"StartDateLong", "Tuesday,  3 March 2020"},
    };
    EXPECT_EQ(variables.variables(), expected);

    Translation::VariableSet utc;
    // With false the same instant is shown in UTC, one hour earlier, and an empty prefix leaves
    // the bare field names.
    utc.addDateTime("", time, false);
    EXPECT_EQ(utc.get("Hour"), "13");
    EXPECT_EQ(utc.get("Time"), "13:05");
}
