#include "Translation/VariableSet.h"

#include <gtest/gtest.h>

TEST(VariableSet, ValuesBecomeTextAndTheFirstValueStays)
{
    Translation::VariableSet variables;
    variables.set("Signed", int32_t(-5));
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
    EXPECT_EQ(variables.variables(), expected);
    ASSERT_NE(variables.find("Text"), nullptr);
    EXPECT_EQ(*variables.find("Text"), "a b");
    EXPECT_EQ(variables.find("text"), nullptr);
}
