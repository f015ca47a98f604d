/*
 * Pins down the behaviour of TypedValue, which holds one value of a fixed kind and never converts
 * it. A getter of another kind answers a fixed default, and a setter or assign that does not fit
 * returns false and leaves the value alone. String lists are the special case: their items stay
 * fixed, and setInt32, setString and assign only move the selection. Most checks run over one
 * sample value of each kind.
 */
#include "OEM/TypedValue.h"

#include "OEMTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

using OEM::TypedValue;
using OEMTest::samePayload;

namespace
{

// The zero in the middle would cut the data short if it were ever handled as a C string.
const uint8_t kBlobBytes[] = {0x01, 0x00, 0xFF};

// The order must follow EValueKind, because the getter test takes the position in this vector as
// the expected kind.
std::vector<TypedValue> oneOfEachKind()
{
    std::vector<TypedValue> values;
    values.emplace_back(true);
    values.emplace_back(int32_t(7));
    values.emplace_back(int64_t(-9));
    values.emplace_back(1.5f);
    values.emplace_back(2.25);
    // C++ converts a string literal to bool in preference to std::string, so the kind check in the
    // getter test would notice a vkBool built here.
    values.emplace_back("text");
    values.emplace_back(std::vector<std::string>{"a", "b"}, 1);
    values.emplace_back(kBlobBytes, uint32_t(sizeof(kBlobBytes)));
    return values;
}

TEST(TypedValue, EachGetterAnswersItsKindAndTheFixedDefaultForEveryOther)
{
    const std::vector<TypedValue> values = oneOfEachKind();
    for (size_t k = 0; k < values.size(); ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        const TypedValue& v = values[k];
        ASSERT_EQ(v.kind(), static_cast<OEM::EValueKind>(k));
        EXPECT_EQ(v.asBool(), k == OEM::vkBool);
        // A stored -1 reads the same as the default, so only kind() can tell the two apart.
        EXPECT_EQ(v.asInt32(), k == OEM::vkInt32 ? 7 : -1);
        EXPECT_EQ(v.asInt64(), k == OEM::vkInt64 ? -9 : -1);
        // The defaults for float and double are NaNs, which compare unequal even to themselves, so
        // the bit patterns are compared instead.
        EXPECT_EQ(std::bit_cast<uint32_t>(v.asFloat()),
                  k == OEM::vkFloat ? std::bit_cast<uint32_t>(1.5f) : 0x7FC00001u);
        EXPECT_EQ(std::bit_cast<uint64_t>(v.asDouble()),
                  k == OEM::vkDouble ? std::bit_cast<uint64_t>(2.25) : 0x7FF8000000000001ull);
        EXPECT_EQ(v.asString(), k == OEM::vkString ? "text" : "");
        EXPECT_EQ(v.listCount(), k == OEM::vkStringList ? 2 : -1);
        EXPECT_EQ(v.selectedIndex(), k == OEM::vkStringList ? 1 : -1);
        EXPECT_EQ(v.listItem(0), k == OEM::vkStringList ? "a" : "");
        EXPECT_EQ(v.indexOf("b"), k == OEM::vkStringList ? 1 : -1);
        EXPECT_EQ(v.blobSize(), k == OEM::vkBlob ? 3u : 0u);
        EXPECT_EQ(v.blobData() != nullptr, k == OEM::vkBlob);
    }
}

TEST(TypedValue, NothingIsConverted)
{
    const TypedValue one(int32_t(1));
    EXPECT_FALSE(one.asBool());
    EXPECT_EQ(TypedValue("12").asInt32(), -1);
    EXPECT_EQ(TypedValue(int32_t(5)).asString(), "");
    // asDouble answers its NaN default for a float value, and any equality test with NaN is false.
    EXPECT_EQ(TypedValue(1.0f).asDouble() == 1.0, false);
}

TEST(TypedValue, SettersChangeOnlyTheirOwnKindAndLeaveOtherKindsAsTheyWere)
{
    struct Setter
    {
        const char* FName;
        OEM::EValueKind FKind;
        std::function<bool(TypedValue&)> FCall;
    };
    const uint8_t other[] = {9, 9};
    // The new values differ from those in oneOfEachKind, or a successful call would look like no
    // change. On the list, 99 is no valid index and "zzz" no item, so setInt32 and setString must
    // fail there too.
    const std::vector<Setter> setters = {
        {"setBool", OEM::vkBool, [](TypedValue& v) { return v.setBool(false); }},
        {"setInt32", OEM::vkInt32, [](TypedValue& v) { return v.setInt32(99); }},
        {"setInt64", OEM::vkInt64, [](TypedValue& v) { return v.setInt64(1ll << 40); }},
        {"setFloat", OEM::vkFloat, [](TypedValue& v) { return v.setFloat(-0.5f); }},
        {"setDouble", OEM::vkDouble, [](TypedValue& v) { return v.setDouble(1e300); }},
        {"setString", OEM::vkString, [](TypedValue& v) { return v.setString("zzz"); }},
        {"setBlob", OEM::vkBlob, [&](TypedValue& v) { return v.setBlob(other, 2); }},
    };
    for (const TypedValue& original : oneOfEachKind()) {
        for (const Setter& setter : setters) {
            SCOPED_TRACE(std::string(setter.FName) + " on kind " + std::to_string(original.kind()));
            // Each setter works on its own copy, so one change cannot hide or cause another.
            TypedValue value(original);
            const bool changed = setter.FCall(value);
            EXPECT_EQ(changed, original.kind() == setter.FKind);
            EXPECT_EQ(samePayload(value, original), !changed);
        }
    }
    TypedValue text("a");
    ASSERT_TRUE(text.setString("b"));
    EXPECT_EQ(text.asString(), "b");
    TypedValue blob(kBlobBytes, 3);
    // A null pointer overrides the size: the call succeeds and leaves an empty blob, not one of 5
    // bytes.
    ASSERT_TRUE(blob.setBlob(nullptr, 5));
    EXPECT_EQ(blob.blobData(), nullptr);
    EXPECT_EQ(blob.blobSize(), 0u);
}

TEST(TypedValue, ListSelection)
{
    const std::vector<std::string> items = {"x", "y", "z"};
    // Valid indices here are 0 to 2; anything outside becomes -1, meaning no selection, rather
    // than being moved to the nearest item.
    EXPECT_EQ(TypedValue(items, 3).selectedIndex(), -1);
    EXPECT_EQ(TypedValue(items, -5).selectedIndex(), -1);
    EXPECT_EQ(TypedValue(items, 2).selectedIndex(), 2);

    TypedValue list(items, 0);
    EXPECT_EQ(list.listItem(3), "");
    EXPECT_EQ(list.listItem(-1), "");

    // On a list, setInt32 selects by index and setString by item text. A failed call keeps the
    // earlier selection, here 2.
    EXPECT_TRUE(list.setInt32(2));
    EXPECT_EQ(list.selectedIndex(), 2);
    EXPECT_FALSE(list.setInt32(3));
    EXPECT_FALSE(list.setString("nothing"));
    EXPECT_EQ(list.selectedIndex(), 2);
    EXPECT_TRUE(list.setString("y"));
    EXPECT_EQ(list.selectedIndex(), 1);

    // Selecting by text takes the first match, so setString("a") moves the selection from 2 to 0
    // although item 2 is also "a".
    TypedValue duplicates(std::vector<std::string>{"a", "b", "a"}, 2);
    EXPECT_EQ(duplicates.indexOf("a"), 0);
    EXPECT_TRUE(duplicates.setString("a"));
    EXPECT_EQ(duplicates.selectedIndex(), 0);
}

TEST(TypedValue, AssignCopiesWithinOneKindAndListsOnlyTheirSelection)
{
    TypedValue number(int32_t(1));
    EXPECT_FALSE(number.assign(TypedValue("5")));
    EXPECT_EQ(number.asInt32(), 1);
    EXPECT_TRUE(number.assign(TypedValue(int32_t(5))));
    EXPECT_EQ(number.asInt32(), 5);

    TypedValue blob(kBlobBytes, 3);
    EXPECT_TRUE(blob.assign(TypedValue(nullptr, 0)));
    EXPECT_EQ(blob.blobSize(), 0u);

    TypedValue list(std::vector<std::string>{"a", "b"}, 0);
    EXPECT_TRUE(list.assign(TypedValue(std::vector<std::string>{"a", "b"}, 1)));
    EXPECT_EQ(list.selectedIndex(), 1);
    // Lists must agree in every item, not just in number: {"a", "c"} has the right length and is
    // still refused. The selection stays at 1 after both failures.
    EXPECT_FALSE(list.assign(TypedValue(std::vector<std::string>{"a", "c"}, 0)));
    EXPECT_FALSE(list.assign(TypedValue(std::vector<std::string>{"a"}, 0)));
    EXPECT_EQ(list.selectedIndex(), 1);
}

TEST(TypedValue, EmptyBlobs)
{
    // A zero size or a null pointer is enough to make the blob empty, and the value still counts
    // as vkBlob.
    EXPECT_EQ(TypedValue(kBlobBytes, 0).blobData(), nullptr);
    EXPECT_EQ(TypedValue(nullptr, 7).blobSize(), 0u);
    EXPECT_EQ(TypedValue(nullptr, 7).kind(), OEM::vkBlob);
}

}  // namespace
