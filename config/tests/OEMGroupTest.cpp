/*
 * Pins down how a group tree resolves paths, reports what is missing, and is built, copied and
 * sorted. The fixture builds one small tree per test, and table-driven cases run lookups from
 * several starting groups through both the throwing and the has... forms. Where logging matters, a
 * scoped capture collects the lines, so the tests fix the log text as well as the exception text.
 * Both texts are compared literally, so rewording a message in the group code means changing the
 * tables here.
 */
#include "OEM/Group.h"
#include "OEM/OEMError.h"

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"
#include "OEMTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

using OEM::Group;
using OEM::OEMError;
using OEM::TypedValue;

namespace
{

// Under an unnamed root:
//   UI/Styles
//   A (type "first") / B, A/UI
//   A (type "second")          a second group of the same name
//   Settings: IOCacheMB = 128, RegistryPath = "HKCU/Software/Vendor/App"
class OEMGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order of these calls matters: it gives UI index 0, the two A groups 1 and 2, and
        // Settings 3, which the index and removal tests rely on.
        FRoot.addGroup("UI", "")->addGroup("Styles", "style");
        Group* a = FRoot.addGroup("A", "first");
        a->addGroup("B", "");
        a->addGroup("UI", "");
        FRoot.addGroup("A", "second");
        Group* settings = FRoot.addGroup("Settings", "");
        settings->addValue("IOCacheMB", "", TypedValue(int32_t(128)));
        settings->addValue("RegistryPath", "", TypedValue("HKCU/Software/Vendor/App"));
    }

    /// The path of the group the lookup finds, or the message it throws.
    static std::string lookup(const Group& start, const std::string& path)
    {
        try {
            const Group& found = start.group(path);
            std::ostringstream text;
            // The leading "=" tells a found group from an error message. The root's path is empty,
            // so the root comes out as "=|", while UI/Styles gives "=/UI/Styles|style".
            text << "=" << found.getPath() << "|" << found.getType();
            return text.str();
        } catch (const OEMError& error) {
            return error.what();
        }
    }

    Group FRoot;
};

TEST_F(OEMGroupTest, GroupPaths)
{
    struct Case
    {
        const char* FStart;  // the group the lookup starts at, from the root
        const char* FPath;
        const char* FExpected;  // "=" + path + "|" + type, or the message
    };
    // A ".." steps to the parent, so "UI/../.." goes to UI, back to the root, and then fails for
    // want of a parent. A trailing "/" changes nothing, and names are case-sensitive. A failed
    // lookup names the component that was missing, not the whole path: "UI/Nope/Styles" reports
    // 'Nope'.
    const Case cases[] = {
        {"", "", "=|"},
        {"", "/", "=|"},
        {"", "UI/", "=/UI|"},
        {"", "UI/Styles", "=/UI/Styles|style"},
        {"", "UI/..", "=|"},
        {"UI", "..", "=|"},
        {"UI/Styles", "../..", "=|"},
        {"UI/Styles", "/A", "=/A|first"},
        {"", "A//UI", "=/UI|"},  // the "/" restarts at the root: not A's own UI
        {"", "A/UI", "=/A/UI|"},
        {"", "A", "=/A|first"},  // the first of two groups named A
        {"", "a", "Group 'a' not found"},
        {"", "..", "Group has no parent"},
        {"", "UI/../..", "Group has no parent"},
        {"", "UI/Nope/Styles", "Group 'Nope' not found"},
        {"A", "B/../UI", "=/A/UI|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.FStart) + " : " + c.FPath);
        // An empty start path yields FRoot itself, so the cases with "" begin at the root.
        const Group& start = FRoot.group(c.FStart);
        EXPECT_EQ(lookup(start, c.FPath), c.FExpected);
        const std::string expected = c.FExpected;
        // hasGroup answers false for a missing name but throws when the path climbs above the
        // root, so the two kinds of failure are checked differently.
        if (expected == "Group has no parent")
            EXPECT_THROW((void)start.hasGroup(c.FPath), OEMError);
        else
            EXPECT_EQ(start.hasGroup(c.FPath), expected[0] == '=');
    }
}

TEST_F(OEMGroupTest, AMissingGroupIsLoggedWithTheGroupItWasLookedForIn)
{
    // The capture has to exist before the failing lookup, as its lines are counted from here on.
    KxLogTest::ScopedCapture capture;
    EXPECT_THROW((void)FRoot.group("UI/Nope"), OEMError);
    ASSERT_EQ(capture.lines().size(), 1u);
    const Log::LoggableCopy& line = *capture.lines()[0];
    EXPECT_EQ(line.level(), Log::llError);
    EXPECT_STREQ(line.function(), "OEM::Group::group");
    // The context is the group the search had reached, UI, and not the root on which the call was
    // made.
    EXPECT_EQ(line.context(), "this=[Group: Name=UI Type=]");
    EXPECT_EQ(line.message(), "LocalName=Nope not found in Path=/UI");

    // ".." above the root is not a missing name: thrown without a line.
    EXPECT_THROW((void)FRoot.group(".."), OEMError);
    EXPECT_EQ(capture.lines().size(), 1u);
    // hasGroup answers without logging.
    EXPECT_FALSE(FRoot.hasGroup("UI/Nope"));
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(OEMGroupTest, ValuePaths)
{
    struct Case
    {
        const char* FStart;
        const char* FPath;
        std::optional<int32_t> FFound;  // IOCacheMB's number when found
        // The const form names only the last component and the non-const form repeats the path as
        // given: 'Missing' against 'Settings/Missing'. When a group on the way is missing, both
        // give the same text.
        const char* FConstMessage;      // else the messages of the two forms
        const char* FMessage;
    };
    const Case cases[] = {
        {"", "Settings/IOCacheMB", 128, "", ""},
        {"", "/Settings/IOCacheMB", 128, "", ""},
        {"Settings", "IOCacheMB", 128, "", ""},
        // "/" and a name: the name in this group itself, not at the root.
        {"Settings", "/IOCacheMB", 128, "", ""},
        {"UI", "../Settings/IOCacheMB", 128, "", ""},
        {"", "/IOCacheMB", std::nullopt, "Value 'IOCacheMB' not found", "Value '/IOCacheMB' not found"},
        {"", "Settings/Missing", std::nullopt, "Value 'Missing' not found", "Value 'Settings/Missing' not found"},
        {"", "Settings/iocachemb", std::nullopt, "Value 'iocachemb' not found",
         "Value 'Settings/iocachemb' not found"},
        // A group missing on the way is reported by the group lookup.
        {"", "Nope/IOCacheMB", std::nullopt, "Group 'Nope' not found", "Group 'Nope' not found"},
        {"", "Settings/Nope/IOCacheMB", std::nullopt, "Group 'Nope' not found", "Group 'Nope' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.FStart) + " : " + c.FPath);
        Group& start = FRoot.group(c.FStart);
        // The const reference selects the const overload of value(); calling through start selects
        // the other one. Both refer to the same group.
        const Group& constStart = start;
        EXPECT_EQ(start.hasValue(c.FPath), c.FFound.has_value());
        if (c.FFound) {
            EXPECT_EQ(constStart.value(c.FPath).getValue().asInt32(), *c.FFound);
            EXPECT_EQ(start.value(c.FPath).getValue().asInt32(), *c.FFound);
            continue;
        }
        try {
            (void)constStart.value(c.FPath);
            // Reached only if value() returned, which would otherwise let a missing exception pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const OEMError& error) {
            EXPECT_STREQ(error.what(), c.FConstMessage);
        }
        try {
            (void)start.value(c.FPath);
            ADD_FAILURE() << "no exception";
        } catch (const OEMError& error) {
            EXPECT_STREQ(error.what(), c.FMessage);
        }
    }
}

TEST_F(OEMGroupTest, AMissingValueIsLoggedWithTheGroupTheLookupStartedOn)
{
    KxLogTest::ScopedCapture capture;
    // Held as const, so the next call takes the const overload and logs the bare name under
    // "VName". FRoot is not const, so the call after it logs the whole path under "PathName", with
    // the root's empty path at the end of the line.
    const Group& settings = FRoot.group("Settings");
    EXPECT_THROW((void)settings.value("Missing"), OEMError);
    EXPECT_THROW((void)FRoot.value("Settings/Missing"), OEMError);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_STREQ(capture.lines()[0]->function(), "OEM::Group::value");
    EXPECT_EQ(capture.lines()[0]->level(), Log::llError);
    EXPECT_EQ(capture.lines()[0]->context(), "this=[Group: Name=Settings Type=]");
    EXPECT_EQ(capture.lines()[0]->message(), "VName=Missing not found in Path=/Settings");
    EXPECT_STREQ(capture.lines()[1]->function(), "OEM::Group::value");
    EXPECT_EQ(capture.lines()[1]->message(), "PathName=Settings/Missing not found in Path=");
}

TEST_F(OEMGroupTest, HasValueThroughMissingGroupsIsFalseWithoutAnException)
{
    KxLogTest::ScopedCapture capture;
    EXPECT_FALSE(FRoot.hasValue("Nope/Settings/IOCacheMB"));
    EXPECT_FALSE(FRoot.hasValue("Settings/Nope/IOCacheMB"));
    EXPECT_TRUE(capture.lines().empty());
    // Climbing above the root throws even from hasValue, unlike a group that is merely missing.
    EXPECT_THROW((void)FRoot.hasValue("../IOCacheMB"), OEMError);
}

TEST_F(OEMGroupTest, IndexAccessAndParents)
{
    // Counts direct children only: UI, the two groups named A, and Settings. Styles and the groups
    // inside A are not included.
    EXPECT_EQ(FRoot.groupCount(), 4);
    EXPECT_EQ(FRoot.groupAt(2).getType(), "second");
    // With two groups named A at indexes 1 and 2, the search gives the lower index; -1 stands for
    // not found.
    EXPECT_EQ(FRoot.findGroup("A"), 1);
    EXPECT_EQ(FRoot.findGroup("Nope"), -1);
    const Group& settings = FRoot.group("Settings");
    EXPECT_EQ(settings.findValue("RegistryPath"), 1);
    EXPECT_EQ(settings.valueAt(1).getParent(), &settings);
    EXPECT_EQ(settings.valueAt(1).getValue().asString(), "HKCU/Software/Vendor/App");

    struct Thrown
    {
        std::function<void()> FCall;
        const char* FMessage;
    };
    // Valid indexes run from 0 to the count minus one, so 4 is the first bad group index at the
    // root and 2 the first bad value index in Settings. The root holds no values, so even index 0
    // is out of range there.
    const Thrown thrown[] = {
        {[&] { (void)FRoot.groupAt(4); }, "Invalid group index"},
        {[&] { (void)FRoot.groupAt(-1); }, "Invalid group index"},
        {[&] { (void)settings.valueAt(2); }, "Invalid value index"},
        {[&] { (void)FRoot.valueAt(0); }, "Invalid value index"},
        {[&] { (void)FRoot.parent(); }, "Group has no parent"},
    };
    for (const Thrown& t : thrown) {
        try {
            t.FCall();
            ADD_FAILURE() << "no exception for " << t.FMessage;
        } catch (const OEMError& error) {
            EXPECT_STREQ(error.what(), t.FMessage);
        }
    }

    EXPECT_FALSE(FRoot.hasParent());
    EXPECT_EQ(&FRoot.group("UI/Styles").root(), &FRoot);
    EXPECT_EQ(FRoot.group("A/B").getPath(), "/A/B");
}

TEST_F(OEMGroupTest, BuildingIgnoresEmptyNames)
{
    // An empty name yields a null pointer and adds nothing, which the unchanged counts below
    // confirm. Callers that chain on the result need a non-empty name.
    EXPECT_EQ(FRoot.addGroup("", "x"), nullptr);
    EXPECT_EQ(FRoot.addValue("", "x", TypedValue(true)), nullptr);
    EXPECT_EQ(FRoot.groupCount(), 4);
    EXPECT_EQ(FRoot.valueCount(), 0);

    Group& ui = FRoot.group("UI");
    // A group keeps its old name when given an empty one, whereas the value further down accepts
    // it.
    ui.setName("");
    EXPECT_EQ(ui.getName(), "UI");
    ui.setName("Skin");
    // Lookups follow the new name at once, and the subgroup stays reachable below it.
    EXPECT_TRUE(FRoot.hasGroup("Skin/Styles"));

    OEM::Value& value = FRoot.group("Settings").valueAt(0);
    value.setName("");
    EXPECT_EQ(value.getName(), "");

    // The result is the index the removed entry had. Only the first A goes, so the next lookup of
    // the same name finds the one typed "second". Removing a name that is not there gives -1 and
    // does not throw.
    EXPECT_EQ(FRoot.removeGroup("A"), 1);
    EXPECT_EQ(FRoot.group("A").getType(), "second");
    EXPECT_EQ(FRoot.removeGroup("Nope"), -1);
    EXPECT_EQ(FRoot.group("Settings").removeValue("RegistryPath"), 1);
    EXPECT_EQ(FRoot.group("Settings").removeValue("RegistryPath"), -1);
}

TEST_F(OEMGroupTest, CopyIsDeepAndRepointsParents)
{
    const Group& a = FRoot.group("A");
    const Group copy(a);
    EXPECT_TRUE(OEMTest::sameTree(a, copy));
    EXPECT_EQ(&copy.parent(), &FRoot) << "the copy keeps its source's parent";
    // Different addresses show that the children were duplicated and not shared, and each
    // duplicate has to point at the copy as its parent.
    EXPECT_NE(&copy.groupAt(0), &a.groupAt(0));
    EXPECT_EQ(&copy.groupAt(0).parent(), &copy);

    const Group settingsCopy(FRoot.group("Settings"));
    // Values carry a parent pointer too; one left on the source would dangle once the source is
    // destroyed.
    EXPECT_EQ(settingsCopy.valueAt(0).getParent(), &settingsCopy);
}

TEST_F(OEMGroupTest, SortOrdersByBytesThroughTheSubtreeAndKeepsTheFirstOfEqualNames)
{
    Group root;
    // The pointer is used again after four more groups are added, so the test relies on groups
    // keeping their addresses while siblings are added.
    Group* z = root.addGroup("z", "");
    root.addGroup("B", "one");
    root.addGroup("a", "");
    root.addGroup("B", "two");
    root.addGroup("\xC3\xA4", "");  // a byte above 0x7F sorts after every ASCII letter
    z->addValue("y", "", TypedValue(int32_t(1)));
    z->addValue("x", "first", TypedValue(int32_t(2)));
    z->addValue("x", "second", TypedValue(int32_t(3)));
    root.sort();

    std::vector<std::string> names;
    for (int32_t i = 0; i < root.groupCount(); ++i)
        names.push_back(root.groupAt(i).getName() + root.groupAt(i).getType());
    // By byte value "B" (0x42) comes before "a" (0x61) and "z" (0x7A), with 0xC3 last. Name and
    // type are joined, so "Bone" shows that the B typed "one" stayed and the one typed "two" was
    // dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"Bone", "a", "z", "\xC3\xA4"}));
    const Group& sortedZ = root.group("z");
    // Of the three values y, x and x, one x is dropped and the rest are reordered, which shows
    // that sorting the root also reached the values of a subgroup.
    ASSERT_EQ(sortedZ.valueCount(), 2);
    EXPECT_EQ(sortedZ.valueAt(0).getType(), "first");
    EXPECT_EQ(sortedZ.valueAt(1).getName(), "y");
}

}  // namespace
