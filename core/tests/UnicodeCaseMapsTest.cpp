/*
 * Checks upper and lower case mapping of Unicode text against a table of code pairs from which two
 * lookup maps are filled on first use. The tests cover the table's order and size, its agreement
 * with the generator script, the mapping of wide and UTF-8 text, the case predicates, and first
 * use from several threads. Mapping goes character by character, so one character gives one
 * character.
 */
#include "Utils/UnicodeCaseMaps.h"

#include "KxTest/TestEnv.h"
#include "Utils/UnicodeCaseTable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Utils;

TEST(UnicodeCaseMaps, EmptyTextStillBuildsTheMaps)
{
    // The first mapping of a process fills the maps, whatever the text.
    EXPECT_EQ(unicodeToLower(""), "");
    EXPECT_EQ(lowerCaseMap().size(), 1111u);
}

TEST(UnicodeCaseMaps, TableHasTheUnicode51Pairs)
{
    size_t pairs = 0;
    size_t supplementary = 0;
    uint32_t previous = 0;
    // The table has no stored length; a pair with code 0 ends it.
    for (const CasePair* p = kCasePairs; p->FCode != 0; ++p, ++pairs) {
        // Equal neighbours are allowed, since one code may have several pairs.
        EXPECT_GE(p->FCode, previous);
        previous = p->FCode;
        if (p->FCode > 0xFFFF) {
            ++supplementary;
            EXPECT_TRUE(p->FCode >= 0x10400 && p->FCode <= 0x1044F);
        }
    }
    EXPECT_EQ(pairs, 1140u);
    EXPECT_EQ(supplementary, 40u);
    // Both maps are smaller than the 1140 pairs: a key that comes up again keeps its first entry.
    EXPECT_EQ(lowerCaseMap().size(), 1111u);
    EXPECT_EQ(upperCaseMap().size(), 1024u);

    // First pair wins in both maps.
    const auto& lower = lowerCaseMap();
    const auto& upper = upperCaseMap();
    EXPECT_EQ(lower.at(0xDF), 0x73u);
    EXPECT_EQ(lower.at(0x130), 0x307u);
    EXPECT_EQ(lower.at(0x1E9E), 0x73u);
    EXPECT_EQ(upper.at(0x73), 0x53u);
    EXPECT_EQ(upper.at(0x3BC), 0xB5u);
    EXPECT_EQ(upper.at(0x3B9), 0x345u);
    EXPECT_EQ(upper.at(0xDF), 0x1E9Eu);
    // Dotless i has no entry and is counted, because at() would throw for a missing key.
    EXPECT_EQ(upper.count(0x131), 0u);
}

TEST(UnicodeCaseMaps, CommittedTableMatchesTheGenerator)
{
    KX_REQUIRE_TOOL("python3");
    if (!std::filesystem::exists("/usr/share/unicode/CaseFolding.txt"))
        GTEST_SKIP() << "unicode-data is not installed";
    const auto script = KxTest::sourceDir() / "tools" / "generate-case-maps";
    // With --check the script answers through its exit code; what it printed is shown when that is
    // not 0.
    const auto result = KxTest::runCommand(KxTest::shellQuote(script.string()) + " --check");
    EXPECT_EQ(result.FExitCode, 0) << result.FOutput;
}

TEST(UnicodeCaseMaps, MapsCharacters)
{
    // Sharp s becomes a single s, not two, and its capital is U+1E9E. U+0130 turns into the
    // combining dot alone. Going up and down again need not give back the same text: U+03BC goes
    // up to the micro sign U+00B5. On Linux a wchar_t has 32 bits, so one element holds a
    // character above U+FFFF.
    const struct { std::wstring text, lower, upper; } cases[] = {
        {L"\u00C4\u00D6\u00DC", L"\u00E4\u00F6\u00FC", L"\u00C4\u00D6\u00DC"},
        {L"\u00E4\u00F6\u00FC", L"\u00E4\u00F6\u00FC", L"\u00C4\u00D6\u00DC"},
        {L"\u00DF", L"s", L"\u1E9E"},
        {L"\u0130", L"\u0307", L"\u0130"},
        {L"\u03BC", L"\u03BC", L"\u00B5"},
        {L"\u0131", L"\u0131", L"\u0131"},
        {L"Photo_01.JPG", L"photo_01.jpg", L"PHOTO_01.JPG"},
        // Characters above U+FFFF stay, although the table holds the Deseret pairs.
        {std::wstring(1, wchar_t(0x10400)), std::wstring(1, wchar_t(0x10400)),
         std::wstring(1, wchar_t(0x10400))},
        {std::wstring(1, wchar_t(0x10428)), std::wstring(1, wchar_t(0x10428)),
         std::wstring(1, wchar_t(0x10428))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicodeToLowerW(c.text), c.lower);
        EXPECT_EQ(unicodeToUpperW(c.text), c.upper);
    }
    EXPECT_EQ(unicodeToLower("\xC3\x84\xC3\x96\xC3\x9C"), "\xC3\xA4\xC3\xB6\xC3\xBC");
    EXPECT_EQ(unicodeToUpper("\xC3\xA4\xC3\xB6\xC3\xBC"), "\xC3\x84\xC3\x96\xC3\x9C");
    // These four bytes are U+10400, which stays as it does in the wide rows above.
    EXPECT_EQ(unicodeToLower("\xF0\x90\x90\x80"), "\xF0\x90\x90\x80");
    // Malformed UTF-8 ends the text, so such a text is neither lower nor upper.
    EXPECT_EQ(unicodeToLower("AB\xC3"), "ab");
    EXPECT_FALSE(isUnicodeLower("ab\xC3"));
    EXPECT_FALSE(isUnicodeUpper("AB\xC3"));
}

TEST(UnicodeCaseMaps, Predicates)
{
    // Spaces and digits have no case and do not spoil the answer.
    EXPECT_TRUE(isUnicodeLower("plain ascii 123"));
    EXPECT_FALSE(isUnicodeLower("alpha \xCE\x91"));  // capital alpha
    EXPECT_TRUE(isUnicodeUpper("ALPHA \xCE\x91"));
    EXPECT_TRUE(isUnicodeLowerW(L"\u00E9t\u00E9"));
    EXPECT_FALSE(isUnicodeUpperW(L"\u00E9t\u00E9"));
}

// Run alone, this test has the threads compete for the first fill; in a full run the tests above
// have filled the maps already.
TEST(UnicodeCaseMaps, ConcurrentFirstUseSeesCompleteMaps)
{
    std::vector<std::thread> threads;
    // Sized before the threads start: each one writes its own element, so no lock is needed, and
    // the vector must not grow meanwhile.
    std::vector<std::string> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = unicodeToLower("\xC3\x84XYZ"); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, "\xC3\xA4xyz");
}
