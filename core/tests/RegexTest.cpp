/*
 * Checks compiling and matching of regular expressions: case and UTF-8 flags, captured groups,
 * error reports and copies. A match fills a RegexMatch, which several tests reuse, so each call
 * has to replace the strings of the one before. Compile errors are kept in the Regex, match errors
 * in the result.
 */
#include "Utils/Regex.h"

#include <gtest/gtest.h>

using Utils::Regex;
using Utils::RegexMatch;

TEST(Regex, MatchesTranslationFileNamesCaseless)
{
    // The constructor's flag does not choose case sensitivity: case is ignored with true here, and
    // also with false in the copy test below.
    const Regex regex("^[a-z0-9_]+[.]lng$", true);
    ASSERT_TRUE(regex.isCompiled());
    const struct { const char* name; bool matches; } cases[] = {
        {"de_DE.lng", true}, {"EN_us.LNG", true}, {"de-DE.lng", false}, {"x.lng.bak", false}, {".lng", false},
    };
    for (const auto& c : cases)
    {
        RegexMatch result;
        EXPECT_EQ(regex.match(c.name, result), c.matches) << c.name;
        EXPECT_EQ(result.FMatched, c.matches);
        // A name that does not match is no error, so the code stays 0 in both outcomes.
        EXPECT_EQ(result.FError, 0);
        const std::vector<std::string> expected = c.matches ? std::vector<std::string>{c.name} : std::vector<std::string>{};
        EXPECT_EQ(result.FStrings, expected);
    }
}

TEST(Regex, ReturnsGroupsAndEmptyStringsForUnsetOnes)
{
    RegexMatch result;
    ASSERT_TRUE(Regex("(\\w+)@(\\w+)", false).match("mail: me@host now", result));
    EXPECT_EQ(result.FStrings, (std::vector<std::string>{"me@host", "me", "host"}));

    // The unset group is the last one here and the first one below; both keep their place as an
    // empty string, so an index in FStrings is the group number.
    ASSERT_TRUE(Regex("a(x)?b", false).match("ab", result));
    EXPECT_EQ(result.FStrings, (std::vector<std::string>{"ab", ""}));
    ASSERT_TRUE(Regex("(x)?a(b)", false).match("ab", result));
    EXPECT_EQ(result.FStrings, (std::vector<std::string>{"ab", "", "b"}));

    // More groups than the offset vector holds: a match without strings.
    std::string pattern;
    std::string subject;
    for (int i = 0; i < 120; ++i)
    {
        pattern += "(a)";
        subject += 'a';
    }
    ASSERT_TRUE(Regex(pattern, false).match(subject, result));
    // The return value was true, so a caller that needs the strings must look at FMatched too.
    EXPECT_FALSE(result.FMatched);
    EXPECT_TRUE(result.FStrings.empty());
}

TEST(Regex, ReportsCompileErrors)
{
    Regex regex;
    // A Regex without a pattern counts as compiled.
    EXPECT_TRUE(regex.isCompiled());
    EXPECT_FALSE(regex.compile("ab(cd", false, false));
    EXPECT_FALSE(regex.isCompiled());
    EXPECT_NE(regex.errorCode(), 0);
    // The offset is the pattern's length, 5, since the parenthesis is found missing only at the
    // end.
    EXPECT_EQ(regex.errorOffset(), 5);
    EXPECT_NE(regex.errorText().find("missing closing parenthesis"), std::string::npos) << regex.errorText();
    RegexMatch result;
    EXPECT_FALSE(regex.match("ab(cd", result));
    // Matching after a failed compile returns false without a match error; the reason is only in
    // errorCode().
    EXPECT_EQ(result.FError, 0);

    EXPECT_TRUE(regex.compile("ok", true, false));
    EXPECT_EQ(regex.errorCode(), 0);
    EXPECT_EQ(regex.errorOffset(), 0);
}

TEST(Regex, HonoursCaseAndUtf8Flags)
{
    Regex regex;
    RegexMatch result;
    ASSERT_TRUE(regex.compile("^jpeg$", true, false));
    EXPECT_FALSE(regex.match("JPEG", result));
    ASSERT_TRUE(regex.compile("^jpeg$", false, false));
    EXPECT_TRUE(regex.match("JPEG", result));

    const std::string eAcute = "\xc3\xa9";
    // The subject is one character in two bytes, so a single dot spans it only when the last flag
    // turns UTF-8 on.
    ASSERT_TRUE(regex.compile("^.$", false, true));
    EXPECT_TRUE(regex.match(eAcute, result));
    ASSERT_TRUE(regex.compile("^.$", false, false));
    EXPECT_FALSE(regex.match(eAcute, result));
    ASSERT_TRUE(regex.compile("^\xc3\x89t\xc3\xa9$", false, true));  // "Été"
    EXPECT_TRUE(regex.match("\xc3\xa9T\xc3\x89", result));

    // Invalid UTF-8 in UTF-8 mode is an error, not a silent mismatch.
    ASSERT_TRUE(regex.compile("a", false, true));
    // The literal is split because the hex escape would otherwise take the 'a' as another digit.
    EXPECT_FALSE(regex.match("\xff" "a", result));
    EXPECT_LT(result.FError, 0);
}

TEST(Regex, CopiesCompileTheirOwnPattern)
{
    Regex original("^ab+$", false);
    Regex copy(original);
    // Compiling the original again must leave the copy with its old pattern and flags.
    original.compile("^x$", true, false);
    RegexMatch result;
    EXPECT_TRUE(copy.match("ABBB", result));
    EXPECT_FALSE(original.match("ABBB", result));
    copy = original;
    EXPECT_TRUE(copy.caseSensitive());
    EXPECT_TRUE(copy.match("x", result));
    EXPECT_FALSE(copy.match("X", result));
}

TEST(Regex, LongSubjectsMatchLikeShortOnes)
{
    const std::string subject = std::string(5000, 'x') + "needle" + std::string(5000, 'y');
    RegexMatch result;
    ASSERT_TRUE(Regex("(nee)(dle)", false).match(subject, result));
    EXPECT_EQ(result.FStrings, (std::vector<std::string>{"needle", "nee", "dle"}));
}
