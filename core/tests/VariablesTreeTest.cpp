/*
 * Checks a configuration tree in which groups hold child groups and typed values, addressed by
 * slash-separated paths. A path is split one name at a time; the creating functions add what is
 * missing on the way, while the find and has functions leave the tree alone. The rest pins
 * removal, the order of children, and how a value converts between integer, float and text.
 */
#include "Configuration/Group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Configuration::Group;
using Configuration::Value;

namespace
{
std::vector<std::string> groupNames(const Group& group)
{
    std::vector<std::string> names;
    for (const auto& child : group.getGroups())
        names.push_back(child->getName());
    return names;
}
}  // namespace

TEST(VariablesTree, SplitPath)
{
    // One leading slash is dropped, then the path is cut at the next one. "a//b" leaves "/b",
    // whose slash is dropped in the following step, so doubled slashes collapse as a path is
    // walked.
    const struct { const char* path; const char* first; const char* rest; } cases[] = {
        {"a/b/c", "a", "b/c"}, {"/a/b", "a", "b"}, {"a//b", "a", "/b"}, {"a/", "a", ""},
        {"/", "", ""},         {"", "", ""},       {"a", "a", ""},
    };
    for (const auto& c : cases) {
        // The filler shows that both outputs are overwritten even when the result is empty.
        std::string first = "x", rest = "y";
        Configuration::splitPath(c.path, first, rest);
        EXPECT_EQ(first, c.first) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

TEST(VariablesTree, ValueCreatesThePathOnce)
{
    Group root;
    Value* c = root.value("a/b/c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getType(), Configuration::vtNone);
    EXPECT_EQ(c->getName(), "c");
    EXPECT_EQ(root.value("a/b/c"), c);
    EXPECT_EQ(root.value("/a//b/c"), c);  // the same node under the other spellings
    ASSERT_EQ(root.getGroups().size(), 1u);
    EXPECT_EQ(root.findGroup("a")->getGroups().size(), 1u);
    EXPECT_EQ(root.findGroup("a/b")->getValues().size(), 1u);
    EXPECT_EQ(root.group(""), &root);
    EXPECT_EQ(root.findGroup(""), &root);
    EXPECT_TRUE(root.hasGroup(""));

    // A value and a group of one group may share a name; "/" names an empty value name.
    Value* sameName = root.value("a/");
    EXPECT_EQ(sameName->getName(), "a");
    EXPECT_EQ(root.findGroup("a")->getName(), "a");
    EXPECT_EQ(root.value("/")->getName(), "");
}

TEST(VariablesTree, FindFunctionsCreateNothing)
{
    Group root;
    EXPECT_EQ(root.findValue("x/y/z"), nullptr);
    EXPECT_FALSE(root.hasValue("x/y/z"));
    EXPECT_FALSE(root.hasGroup("x/y"));
    EXPECT_TRUE(root.getGroups().empty());

    // removeValue walks like group(): the groups appear, the value does not.
    EXPECT_FALSE(root.removeValue("x/y/z"));
    EXPECT_TRUE(root.hasGroup("x/y"));
    EXPECT_FALSE(root.hasValue("x/y/z"));

    root.value("x/y/z")->setInt(1);
    EXPECT_TRUE(root.removeValue("x/y/z"));
    EXPECT_FALSE(root.hasValue("x/y/z"));

    // Names compare byte for byte.
    root.value("DebugLog")->setInt(1);
    EXPECT_FALSE(root.hasValue("debuglog"));
    EXPECT_TRUE(root.hasValue("DebugLog"));
}

TEST(VariablesTree, RemoveGroupKeepsTheOrderOfTheOthers)
{
    Group root;
    for (const char* path : {"a/x", "a/b/deep", "a/y", "a/z"})
        root.group(path);
    // Gives the removed group some depth, so that a whole subtree goes with it.
    root.value("a/b/deep/v")->setString("gone");
    EXPECT_TRUE(root.removeGroup("a/b"));
    EXPECT_EQ(groupNames(*root.findGroup("a")), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_FALSE(root.removeGroup("a/b"));
    // The empty path means the group itself, which cannot remove itself.
    EXPECT_FALSE(root.removeGroup(""));
    EXPECT_FALSE(root.removeGroup("missing/b"));
    EXPECT_EQ(root.findGroupIndex("a"), 0);
    // The index covers direct children only, and -1 means not found.
    EXPECT_EQ(root.findGroupIndex("b"), -1);
    EXPECT_EQ(root.findGroup("a")->findGroupIndex("z"), 2);

    root.clear();
    EXPECT_TRUE(root.getGroups().empty());
}

TEST(VariablesTree, TypedAccessorsConvert)
{
    Value v("v");
    EXPECT_EQ(v.asInt(), 0);
    EXPECT_EQ(v.asString(), "");
    EXPECT_EQ(v.asFloat(), 0.0f);

    // Leading blanks and a sign are accepted, reading stops at the first character that is not a
    // digit, and numbers outside the 32-bit range are clamped to its ends.
    const struct { const char* text; int32_t number; } strings[] = {
        {"42abc", 42}, {"abc", 0}, {"  -17", -17}, {"+5", 5}, {"", 0},
        {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (const auto& c : strings) {
        v.setString(c.text);
        EXPECT_EQ(v.asInt(), c.number) << c.text;
        // Text does not convert to float, even where asInt() finds a number in it.
        EXPECT_EQ(v.asFloat(), 0.0f) << c.text;
        EXPECT_EQ(v.asString(), c.text);
    }

    // Floats are cut towards zero, clamped to the integer range, and NaN gives 0. The integer
    // comes from the number and not from its text: read as text, "1e+07" would stop at the 'e' and
    // give 1.
    const struct { float value; int32_t number; const char* text; } floats[] = {
        {2.9f, 2, "2.9"}, {-2.9f, -2, "-2.9"}, {0.1f, 0, "0.1"}, {0.5f, 0, "0.5"},
        {1e7f, 10000000, "1e+07"}, {1e20f, INT32_MAX, "1e+20"}, {-1e20f, INT32_MIN, "-1e+20"},
        {std::numeric_limits<float>::quiet_NaN(), 0, "nan"},
    };
    for (const auto& c : floats) {
        v.setFloat(c.value);
        EXPECT_EQ(v.getType(), Configuration::vtFloat);
        EXPECT_EQ(v.asInt(), c.number) << c.text;
        EXPECT_EQ(v.asString(), c.text);
    }

    v.setInt(-7);
    EXPECT_EQ(v.asString(), "-7");
    EXPECT_EQ(v.asInt(), -7);
    v.setInt(3);
    EXPECT_EQ(v.asFloat(), 3.0f);

    v.setString("1.5");
    EXPECT_EQ(v.asFloat(), 0.0f);
    // Clearing drops the type and the content but keeps the name.
    v.clear();
    EXPECT_EQ(v.getType(), Configuration::vtNone);
    EXPECT_EQ(v.getName(), "v");
    EXPECT_EQ(v.asString(), "");
}
