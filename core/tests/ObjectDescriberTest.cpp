/*
 * Pins the exact text that the object describer and the log stream produce for objects,
 * containers, pointers and scalars. The sample types hand their fields to a describer through
 * their describe functions, and the helper described() collects the result in a string stream.
 * Some cases go through KX_LOG and a capture instead, to show that a log line renders a value the
 * same way and passes its number base on. The expected strings are compared whole, so a changed
 * blank or bracket fails a test.
 */
#include "Log/ObjectDescriber.h"

#include "Log/Log.h"
#include "Utils/Time.h"

#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace KxDescribeTest
{

enum class EMode
{
    mFast,
    mSlow
};

// An enum cannot have member functions, so its text comes from this free function. It must stay in
// the namespace of EMode, where argument-dependent lookup finds it from inside the Log templates.
void describe(EMode mode, Log::ObjectDescriber& d)
{
    d.value(mode == EMode::mFast ? "Fast" : "Slow");
}

// The defaults each provoke one rule: 300 looks different in hex, the name has a blank and needs
// quotes, seven items exceed the five shown, and the null pointer ends the chain.
struct Type
{
    int FSize = 300;
    std::string FName = "two words";
    std::vector<int> FItems{1, 2, 3, 4, 5, 6, 7};
    const Type* FNext = nullptr;

    void describe(Log::ObjectDescriber& d) const
    {
        d.field("FSize", FSize);
        d.field("FName", FName);
        d.field("FItems", FItems);
        d.field("FNext", FNext);
    }
};

// A list of lists, with FAll handed on as the "show all" argument, to see whether the limit also
// holds for the inner lists.
struct Holder
{
    std::vector<std::vector<int>> FRows;
    bool FAll = false;
    void describe(Log::ObjectDescriber& d) const { d.field("FRows", FRows, FAll); }
};

class Base
{
public:
    virtual ~Base() = default;
    virtual void describe(Log::ObjectDescriber& d) const { d.field("FBase", 1); }
};

class Derived : public Base
{
public:
    void describe(Log::ObjectDescriber& d) const override
    {
        // The base goes first, so its fields precede the derived ones in the output.
        Base::describe(d);
        d.field("FExtra", EMode::mSlow);
    }
};

namespace
{
struct Hidden
{
};
}  // namespace

}  // namespace KxDescribeTest

namespace
{

// Sets the number base on the stream before the describer is built on it, so the describer starts
// with that base in force. The default leaves numbers decimal.
template <class T>
std::string described(const T& value, std::ios_base& (*base)(std::ios_base&) = std::dec)
{
    std::ostringstream out;
    out << base;
    Log::ObjectDescriber describer(out);
    Log::describeValue(value, describer);
    return out.str();
}

}  // namespace

TEST(ObjectDescriber, DescribesAnObjectFieldByField)
{
    using KxDescribeTest::Type;
    EXPECT_EQ(described(Type{}), "[Type: Size=300 Name='two words' Items=[(list:7) 1 2 3 4 5] Next=null]");

    KxLogTest::ScopedCapture capture;
    KX_LOG(Log::llDebug) << std::hex << Type{};
    // 300 is 256 + 2 * 16 + 12, hence 0x12c. The std::hex given to the log line reaches the fields
    // and the list elements, while the element count carries no 0x.
    EXPECT_EQ(capture.lastMessage(), "[Type: Size=0x12c Name='two words' Items=[(list:7) 0x1 0x2 0x3 0x4 0x5] Next=null]");

    Type second;
    Type first;
    // The pointer is followed and its target described in place, so second has to outlive the
    // call.
    first.FNext = &second;
    first.FItems.clear();
    EXPECT_EQ(described(first),
              "[Type: Size=300 Name='two words' Items=[(list:0)] Next=[Type: Size=300 Name='two words' "
              "Items=[(list:7) 1 2 3 4 5] Next=null]]");
}

TEST(ObjectDescriber, DropsTheMemberPrefixOnlyBeforeACapital)
{
    // The F goes when a capital follows, as in FKey. A lower-case letter, a digit or the end of
    // the name keeps it. The blank in front is part of what field() writes.
    const struct { const char* name; const char* shown; } cases[] = {
        {"FKey", " Key=1"}, {"Flags", " Flags=1"}, {"F", " F=1"}, {"F1", " F1=1"}, {"Fx", " Fx=1"}, {"Size", " Size=1"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream out;
        Log::ObjectDescriber describer(out);
        describer.field(c.name, 1);
        EXPECT_EQ(out.str(), c.shown) << c.name;
    }
}

TEST(ObjectDescriber, QuotesAndEscapesTexts)
{
    // A blank brings the quotes in the second column. Apostrophes are escaped there even without
    // quotes around the text. With quoting off, blanks and apostrophes stay as they are, but
    // brackets and backslashes are still escaped, since brackets delimit objects and lists.
    const struct { const char* text; const char* quoted; const char* plain; } cases[] = {
        {"plain", "plain", "plain"},
        {"a b", "'a b'", "a b"},
        {"it's", "it\\'s", "it's"},
        {"it's a", "'it\\'s a'", "it's a"},
        {"[x]", "\\[x\\]", "\\[x\\]"},
        {"a\\b", "a\\\\b", "a\\\\b"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(described(std::string(c.text)), c.quoted) << c.text;
        Log::ValueQuoter plain(false);
        EXPECT_EQ(plain.quote(c.text), c.plain) << c.text;
    }
}

TEST(ObjectDescriber, ShowsFiveElementsUnlessAllIsAsked)
{
    EXPECT_EQ(described(std::vector<int>{1, 2, 3, 4, 5}), "[(list:5) 1 2 3 4 5]");
    EXPECT_EQ(described(std::list<int>{1, 2, 3, 4, 5, 6}), "[(list:6) 1 2 3 4 5]");
    EXPECT_EQ(described(std::set<int>{}), "[(list:0)]");

    KxDescribeTest::Holder holder;
    // Six rows, the first with six numbers: the limit of five applies at both levels, so the row
    // {5} and the number 6 are missing while both counts still say 6.
    holder.FRows = {{1, 2, 3, 4, 5, 6}, {1}, {2}, {3}, {4}, {5}};
    EXPECT_EQ(described(holder), "[Holder: Rows=[(list:6) [(list:6) 1 2 3 4 5] [(list:1) 1] [(list:1) 2] "
                                 "[(list:1) 3] [(list:1) 4]]]");
    holder.FAll = true;
    EXPECT_EQ(described(holder), "[Holder: Rows=[(list:6) [(list:6) 1 2 3 4 5 6] [(list:1) 1] [(list:1) 2] "
                                 "[(list:1) 3] [(list:1) 4] [(list:1) 5]]]");

    // The "all" of one field ends with that field.
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    // Both fields share one describer, so an "all" that stayed set would show the 6 in the second
    // list too.
    describer.field("FA", std::vector<int>{1, 2, 3, 4, 5, 6}, true);
    describer.field("FB", std::vector<int>{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(out.str(), " A=[(list:6) 1 2 3 4 5 6] B=[(list:6) 1 2 3 4 5]");
}

TEST(ObjectDescriber, MapCountStaysDecimal)
{
    std::map<int, std::string> map;
    // Keys 10 to 26 make 17 entries. In hex that count would read 0x11, so the expected 17 tells
    // the two apart.
    for (int i = 10; i < 27; ++i)
        map.emplace(i, std::string(1, 'v'));
    EXPECT_EQ(described(map, std::hex), "[(map:17) 0xa=v 0xb=v 0xc=v 0xd=v 0xe=v]");
    EXPECT_EQ(described(std::map<std::string, int>{{"a b", 1}}), "[(map:1) 'a b'=1]");
}

TEST(ObjectDescriber, RendersPointersBoolsEnumsAndResults)
{
    const int value = 7;
    EXPECT_EQ(described(static_cast<const int*>(nullptr)), "null");
    EXPECT_EQ(described(&value), "7");
    EXPECT_EQ(described(std::shared_ptr<int>()), "null");
    EXPECT_EQ(described(std::unique_ptr<int>()), "null");
    EXPECT_EQ(described(std::make_shared<int>(3)), "3");
    // U+00E9 becomes the two UTF-8 bytes c3 a9, and the blank after it causes the quotes.
    EXPECT_EQ(described(std::wstring(L"\u00e9 b")), "'\xc3\xa9 b'");
    EXPECT_EQ(described(true), "1");
    EXPECT_EQ(described(false), "0");
    // A plain stream would print this byte as the character A.
    EXPECT_EQ(described(uint8_t{65}), "65");
    EXPECT_EQ(described(ErrorCodes::resNotFound), "9");
    EXPECT_EQ(described(KxDescribeTest::EMode::mFast), "Fast");
    // 1500 microseconds are 1.5 milliseconds; the GMT text cuts this to .001 instead of rounding
    // up.
    EXPECT_EQ(described(Utils::Time::fromUnixTimeUS(1500)), "[Time: UnixTimeUS=1500 GMT='1970/01/01 00:00:00.001']");
}

TEST(ObjectDescriber, DescribesTheMostDerivedObject)
{
    const KxDescribeTest::Derived derived;
    const KxDescribeTest::Base& base = derived;
    // The static type is Base, yet name and fields come from the object's dynamic type.
    EXPECT_EQ(described(base), "[Derived: Base=1 Extra=Slow]");
    // A context object needs no describe function; an anonymous namespace is dropped.
    std::ostringstream out;
    Log::ObjectDescriber describer(out);
    Log::describeObject(KxDescribeTest::Hidden{}, describer);
    EXPECT_EQ(out.str(), "[Hidden:]");

    KxLogTest::ScopedCapture capture;
    KX_LOG(Log::llDebug) << "obj " << base << Log::kv("Mode", KxDescribeTest::EMode::mFast) << "end";
    // The key-value pair adds a blank after itself but none before, so Mode follows the bracket
    // directly.
    EXPECT_EQ(capture.lastMessage(), "obj [Derived: Base=1 Extra=Slow]Mode=Fast end");
}
