/*
 * Checks the shortening of full C++ type names to readable ones: namespaces, class keywords and
 * default template arguments go, and string and stream templates get their usual short names. The
 * same reduction is tried on written-out names in two compilers' styles and on names demangled
 * from real types. Malformed names must come back unchanged, and a log capture shows which errors
 * were reported for them.
 */
#include "Utils/TypeName.h"

#include "Log/ELogLevel.h"

#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KxTypeNameTest
{
struct Outer
{
    template <class T>
    struct Inner
    {
    };
};

namespace
{
class Hidden
{
};
}  // namespace

// The local class cannot be named outside this function, so its type information is handed out
// instead. The reference stays valid because type_info objects live until the program ends.
inline const std::type_info& localClassType()
{
    struct Local
    {
    };
    return typeid(Local);
}
}  // namespace KxTypeNameTest

TEST(TypeName, ReducesWrittenNames)
{
    // Qualifiers go inside template arguments too, so A<B::C> becomes A<C>. In the map row both
    // the comparison and the allocator are dropped, leaving key and value. Short names exist for
    // char and wchar_t strings; the char16_t row keeps its template form.
    const struct { const char* name; const char* reduced; } cases[] = {
        {"int", "int"},
        {"unsigned int", "unsigned int"},
        {"char const *", "char const*"},
        {"void (__cdecl*)(int)", "void(*)(int)"},
        {"class A::B::C", "C"},
        {"A<B::C>", "A<C>"},
        {"class Utils::DataViewSearchDb", "DataViewSearchDb"},
        {"class Utils::`anonymous namespace'::CPPTypeName", "CPPTypeName"},
        {"class std::vector<int,class std::allocator<int> >", "vector<int>"},
        {"class std::map<class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >,int,"
         "struct std::less<class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> > >,"
         "class std::allocator<struct std::pair<class std::basic_string<char,struct std::char_traits<char>,class "
         "std::allocator<char> > const ,int> > >",
         "map<string,int>"},
        {"std::basic_string<char>", "string"},
        {"std::basic_string<wchar_t>", "wstring"},
        {"std::basic_string<char16_t>", "basic_string<char16_t>"},
        {"std::basic_stringstream<wchar_t>", "wstringstream"},
        // An allocator as the only argument stays, as does a last argument of another template.
        {"A<std::allocator<int> >", "A<allocator<int>>"},
        {"A<int, B<int> >", "A<int,B<int>>"},
        {"A<std::allocator<int>, int>", "A<allocator<int>,int>"},
        {"Utils::(anonymous namespace)::Reader", "Reader"},
        {"Ns::function(int)::Local", "Local"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::reducedTypeName(c.name), c.reduced) << c.name;
}

TEST(TypeName, ReducesCompilerNames)
{
    // type_info cannot be copied, so the rows hold references.
    const struct { const std::type_info& type; const char* reduced; } cases[] = {
        {typeid(int), "int"},
        {typeid(std::string), "string"},
        {typeid(std::wstring), "wstring"},
        {typeid(std::stringstream), "stringstream"},
        {typeid(std::vector<int>), "vector<int>"},
        {typeid(std::map<std::string, int>), "map<string,int>"},
        {typeid(std::list<std::vector<std::string>>), "list<vector<string>>"},
        {typeid(std::shared_ptr<KxTypeNameTest::Outer>), "shared_ptr<Outer>"},
        {typeid(KxTypeNameTest::Outer::Inner<std::string>), "Inner<string>"},
        {typeid(KxTypeNameTest::Hidden), "Hidden"},
        {typeid(const char*), "char const*"},
        {KxTypeNameTest::localClassType(), "Local"},
    };
    // The demangled name is shown on failure, as its spelling depends on the standard library in
    // use.
    for (const auto& c : cases)
        EXPECT_EQ(Utils::reducedTypeName(Utils::demangledTypeName(c.type)), c.reduced)
            << Utils::demangledTypeName(c.type);
}

TEST(TypeName, MalformedNamesComeBackUnchangedWithTheirCause)
{
    // Positions count from 0, so the quote in a'b is at 1. A closing bracket with nothing open
    // gives two messages, and the second ends with an empty open token. In the message a closing ]
    // carries a backslash. The last two rows end with something still open: they come back
    // unchanged too, but log nothing.
    const struct { const char* name; std::vector<std::string> messages; } cases[] = {
        {"a'b", {"Unexpected quote close at 1"}},
        {"a:", {"Ends with single colon"}},
        {"a:b", {"Single colon at 1"}},
        {"A<B)", {"Unexpected close ) for open <"}},
        {">x", {" is not an open token", "Unexpected close > for open "}},
        {"a]", {" is not an open token", "Unexpected close \\] for open "}},
        {"A<B", {}},
        {"`unclosed", {}},
    };
    for (const auto& c : cases)
    {
        // A new capture for each row, so the count below covers the lines of this name alone.
        KxLogTest::ScopedCapture capture;
        EXPECT_EQ(Utils::reducedTypeName(c.name), c.name);
        // Must stop the test on a mismatch, because the loop below indexes the captured lines by
        // the number of expected ones.
        ASSERT_EQ(capture.lines().size(), c.messages.size()) << c.name;
        for (std::size_t i = 0; i < c.messages.size(); ++i)
        {
            EXPECT_EQ(capture.lines()[i]->message(), c.messages[i]) << c.name;
            EXPECT_EQ(capture.lines()[i]->level(), Log::llError);
        }
    }

    // The reducer's own state is the context of its lines.
    KxLogTest::ScopedCapture capture;
    (void)Utils::reducedTypeName("x:y");
    ASSERT_EQ(capture.lines().size(), 1u);
    // The single colon is reported before anything has reached the reduced name, so both working
    // fields are still empty in the context.
    EXPECT_EQ(capture.lastContext(), "this=[CPPTypeName: OriginalName=x:y CurrentTokenValue= ReducedName=]");
}
