/*
 * Drives the translation manager from start-up on a folder of language files to the expanded text.
 * A test copies fixture files to a scratch folder, starts a manager there, selects a language and
 * calls translate; without a selected language translate returns an empty text. A string is looked
 * up in the current translation, its parents and then English, and a miss gives a marker with the
 * ID. Code in the texts runs in Lua, with helpers that come from the folder's functions.lua, so
 * tests that call expand need that file. The later tests set the bounds of that code: values stay
 * data, and runs end at a limit.
 */
#include "Translation/TranslationManager.h"

#include "Translation/LanguageEntry.h"
#include "TranslationTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace KxTranslationTest
{

namespace
{

// Two files here are not translations: functions.lua holds code, and readme.txt must be passed
// over without a message.
const std::vector<std::string> kGermanFiles = {"lng/de.lng", "lng/de_AT.lng", "lng/en.lng",
                                               "lng/functions.lua", "lng/readme.txt"};

}  // namespace

TEST(TranslationManager, StartupLoadsTheLanguageFilesOfAFolder)
{
    const fs::path folder = folderWith("german", kGermanFiles);
    fs::create_directories(folder / "x.lng");  // a folder with a language file's name
    KxLogTest::ScopedCapture capture;
    CountingHandler handler;
    Translation::TranslationManager manager(&handler);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    // The handler hears of loading once for the whole folder, not per file, and of no language
    // change, since start-up selects none.
    EXPECT_EQ(handler.FLoaded, 1);
    EXPECT_EQ(handler.FChanged, 0);
    EXPECT_TRUE(manager.currentLanguage().empty());
    // An empty text, not the missing-string marker: the marker needs a current language.
    EXPECT_EQ(manager.translate("Generic.Hello", Translation::VariableSet()), "");

    // The old element shows that getTranslationIDs replaces the set's content and does not add to
    // it.
    std::set<std::string> ids = {"stale"};
    manager.getTranslationIDs(ids);
    EXPECT_EQ(ids, (std::set<std::string>{"de", "de/at", "en"}));
    const Translation::Translation* austrian = manager.findTranslation("de/at");
    ASSERT_NE(austrian, nullptr);
    EXPECT_EQ(austrian->info().ISOLanguageID, "de");
    EXPECT_EQ(austrian->info().ISOCountryID, "at");
    EXPECT_EQ(austrian->info().ParentID, "de");
    EXPECT_EQ(austrian->info().LocalCountryName, "Österreich");
    EXPECT_EQ(austrian->info().WindowsLocaleID, 1031);
    EXPECT_EQ(manager.findTranslation("de")->info().ID, "de");  // "DE" lower-cased
    EXPECT_EQ(manager.findTranslation("de")->info().ParentID, "");
    // Nothing was logged for readme.txt or the folder x.lng.
    for (const auto& line : capture.lines())
        EXPECT_LT(line->level(), 3) << line->message();
}

TEST(TranslationManager, LanguageSelectionFallsBackToTheBareLanguage)
{
    const fs::path folder = folderWith("select", kGermanFiles);
    CountingHandler handler;
    Translation::TranslationManager manager(&handler);
    ASSERT_TRUE(manager.startup(folder.string(), false));

    EXPECT_TRUE(manager.setLanguage("de/at"));
    EXPECT_EQ(manager.currentLanguage(), "de/at");
    // Removing the current language must not leave the manager pointing to it, so English is
    // selected in its place.
    EXPECT_TRUE(manager.removeTranslation("de/at"));  // current: English is selected
    EXPECT_EQ(manager.currentLanguage(), "en");
    const int before = handler.FChanged;
    // With "de/at" gone the bare language "de" is taken, and the call still counts as a success.
    EXPECT_TRUE(manager.setLanguage("de/at"));
    EXPECT_EQ(manager.currentLanguage(), "de");
    // Neither "fr/ca" nor "fr" exists. The call fails and also clears the selection, so the
    // earlier "de" is not kept.
    EXPECT_FALSE(manager.setLanguage("fr/ca"));
    EXPECT_EQ(manager.currentLanguage(), "");
    EXPECT_EQ(manager.translate("Generic.Hello", Translation::VariableSet()), "");
    EXPECT_FALSE(manager.hasString("Generic.Hello"));
    // Two changes since the count was taken: the step to "de" and the failed selection, which also
    // notifies because it empties the current language.
    EXPECT_EQ(handler.FChanged, before + 2);
    EXPECT_FALSE(manager.removeTranslation("de/at"));
}

TEST(TranslationManager, LookupsFollowParentsThenBareLanguageThenEnglish)
{
    const fs::path folder = folderWith("lookup", kGermanFiles);
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.setLanguage("de/at"));
    Translation::VariableSet variables;
    variables.set("Name", "Welt");

    const std::pair<const char*, const char*> cases[] = {
        {"Generic.Hello", "Servus Welt!"},          // own
        {"Generic.OnlyGerman", "Nur auf Deutsch"},  // parent de
        {"Generic.Inherited", "Erbe: Wort"},        // de's text refers to de's Word, not de/at's
        {"Generic.OnlyEnglish", "Only in English"}, // English fallback
        {"Generic.Missing", "[UDS:Generic.Missing]"},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(manager.translate(id, variables), expected) << id;
        // hasString has to agree with translate: it is true exactly where the expected text does
        // not begin with the marker.
        EXPECT_EQ(manager.hasString(id), std::string(expected).rfind("[UDS:", 0) != 0) << id;
    }

    // The fallback chain of de/at.
    EXPECT_EQ(manager.nextFallbackLanguage(""), "de/at");
    EXPECT_EQ(manager.nextFallbackLanguage("de/at"), "at");
    EXPECT_EQ(manager.nextFallbackLanguage("at"), "en");
    // English is the end of the chain and gives an empty text, as does an ID outside the chain, so
    // a walk along it stops at the first empty result.
    EXPECT_EQ(manager.nextFallbackLanguage("en"), "");
    EXPECT_EQ(manager.nextFallbackLanguage("xx"), "");
}

TEST(TranslationManager, FrenchWithoutAStringTakesTheEnglishText)
{
    const fs::path folder = folderWith("french", {"lng/en.lng"});
    // The header has no country, so this translation has no parent and a missing string goes
    // straight to English.
    writeFile(folder / "fr.lng",
              "<Translation ISOLanguageID=\"fr\" ISOCountryID=\"\" EnglishLanguageName=\"French\" "
              "EnglishCountryName=\"\" LocalLanguageName=\"Français\" LocalCountryName=\"\" "
              "WindowsLocaleID=\"0\"><Strings><String ID=\"Own\" Value=\"Propre\"/></Strings></Translation>");
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.setLanguage("fr"));
    EXPECT_EQ(manager.translate("Own", {}), "Propre");
    EXPECT_EQ(manager.translate("Generic.OnlyEnglish", {}), "Only in English");
    EXPECT_EQ(manager.translate("Nowhere", {}), "[UDS:Nowhere]");
}

TEST(TranslationManager, AParentChainThatLoopsEnds)
{
    // "aa" and "bb" name each other as parent, and "cc" names itself. Each file holds a single
    // string whose ID and text are its own language.
    const fs::path folder = freshFolder("loop");
    for (const auto& [file, language, parent] :
         {std::tuple{"aa.lng", "aa", "bb"}, std::tuple{"bb.lng", "bb", "aa"}, std::tuple{"cc.lng", "cc", "cc"}})
        writeFile(folder / file, std::string("<Translation ISOLanguageID=\"") + language +
                                     "\" ISOCountryID=\"\" EnglishLanguageName=\"X\" EnglishCountryName=\"\" "
                                     "LocalLanguageName=\"X\" LocalCountryName=\"\" WindowsLocaleID=\"0\" "
                                     "ParentID=\"" + parent + "\"><Strings><String ID=\"" + language +
                                     "\" Value=\"" + language + "\"/></Strings></Translation>");
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.setLanguage("aa"));
    // The string is absent from "aa" and found one step up, so the parent is really followed.
    EXPECT_EQ(manager.translate("bb", {}), "bb");
    // The search goes from "aa" to "bb" and must stop on meeting "aa" again. No English file is
    // loaded, so the marker is what remains.
    EXPECT_EQ(manager.translate("zz", {}), "[UDS:zz]");
    // The same rule for a translation that is its own parent, asked directly and not through the
    // manager.
    EXPECT_FALSE(manager.findTranslation("cc")->hasString("zz"));
}

TEST(TranslationManager, EmptyFolderNeedsTheEnglishFlag)
{
    const fs::path folder = freshFolder("empty");
    CountingHandler handler;
    Translation::TranslationManager manager(&handler);
    // Start-up fails when no translation was found, and the handler is not told of loading.
    EXPECT_FALSE(manager.startup(folder.string(), false));
    EXPECT_EQ(handler.FLoaded, 0);
    // The same manager can be started again after a failure. The flag makes it supply an English
    // translation without strings, which is why the last lookup gives a marker.
    ASSERT_TRUE(manager.startup(folder.string(), true));
    EXPECT_EQ(handler.FLoaded, 1);
    ASSERT_TRUE(manager.selectEnglish());
    EXPECT_EQ(manager.findTranslation("en")->info().LocalLanguageName, "English");
    EXPECT_EQ(manager.translate("Any.Thing", {}), "[UDS:Any.Thing]");
}

TEST(TranslationManager, AddedLanguagesStartEmpty)
{
    const fs::path folder = folderWith("added", {"lng/en.lng"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    KxLogTest::ScopedCapture capture;
    // The entry's constructor cuts "French (France)" to "French", the name checked below.
    ASSERT_TRUE(manager.addTranslation(Translation::LanguageEntry("fr", "French (France)", "Français")));
    // The ID alone decides whether a language exists; a different name does not help.
    EXPECT_FALSE(manager.addTranslation(Translation::LanguageEntry("fr", "French", "Français")));
    EXPECT_TRUE(logged(capture, "Translation ID fr already exists"));
    const Translation::Translation& french = *manager.findTranslation("fr");
    EXPECT_EQ(french.info().EnglishLanguageName, "French");
    EXPECT_TRUE(french.strings().empty());
    ASSERT_TRUE(manager.setLanguage("fr"));
    // The new translation has no strings, so its texts come from English until some are added.
    EXPECT_EQ(manager.translate("Generic.OnlyEnglish", {}), "Only in English");
}

// Each broken file alone in a folder: some fail the whole start-up, others are skipped.
TEST(TranslationManager, BrokenFilesFailOrAreSkippedWithTheirMessage)
{
    struct Case
    {
        const char* FFile;
        bool FStartupFails;
        const char* FMessage;
    };
    // The file name gives the expected ID, with "_" read as a slash: wrong_id.lng has to contain
    // "wrong/id". The last four rows, where the XML or the header cannot be read, are skipped with
    // a message; the rows before them make start-up fail.
    const Case cases[] = {
        {"wrong_id.lng", true, "File wrong_id.lng contains language ID fr - expected wrong/id"},
        {"duplicate_string.lng", true, "Duplicate string ID A in duplicate/string"},
        {"unclosed.lng", true, "Could not load translation from unclosed.lng"},
        {"no_strings.lng", true, "Translation no/strings contains no strings"},
        {"two_sections.lng", true, "Translation two/sections contains multiple Strings sections"},
        {"no_id.lng", true, "String without ID in translation no/id"},
        {"no_value.lng", true, "String A without Value in translation no/value"},
        {"not_xml.lng", false, "Could not load XML from not_xml.lng"},
        {"no_country.lng", false, "Translation node without ISOCountryID attribute"},
        {"bad_locale.lng", false, "Translation node with invalid WindowsLocaleID attribute"},
        {"wrong_root.lng", false, "Invalid Translation root node"},
    };
    for (const Case& c : cases) {
        const fs::path folder = folderWith("broken", {"lng/en.lng", std::string("broken/") + c.FFile});
        KxLogTest::ScopedCapture capture;
        Translation::TranslationManager manager(nullptr);
        EXPECT_EQ(manager.startup(folder.string(), false), !c.FStartupFails) << c.FFile;
        EXPECT_TRUE(logged(capture, c.FMessage)) << c.FFile << ": " << capture.lastMessage();
        std::set<std::string> ids;
        manager.getTranslationIDs(ids);
        // A failed start-up leaves no translation behind, not even the intact English one. A
        // skipped file leaves English alone.
        EXPECT_EQ(ids.size(), c.FStartupFails ? 0u : 1u) << c.FFile;
    }
}

TEST(TranslationManager, ResultsLiveInARingOf512)
{
    const fs::path folder = folderWith("ring", {"lng/en.lng"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.selectEnglish());
    Translation::VariableSet variables;
    variables.set("Name", "first");
    // Held by reference, not copied, to watch its slot being reused.
    const std::string& kept = manager.translate("Generic.Hello", variables);
    EXPECT_EQ(kept, "Hello first!");
    Translation::VariableSet other;
    other.set("Name", "other");
    // With the first result these make 512, which fills the ring, so the first text is still
    // intact. One more call takes its slot again, and the reference then shows the new text. Code
    // that keeps a result longer has to copy it.
    for (int i = 0; i < 511; ++i)
        (void)manager.translate("Generic.Hello", other);
    EXPECT_EQ(kept, "Hello first!");
    (void)manager.translate("Generic.Hello", other);
    EXPECT_EQ(kept, "Hello other!");
}

TEST(TranslationManager, FunctionsLuaDefinesFunctionsAndExpand)
{
    const fs::path folder = folderWith("functions", kGermanFiles);
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.selectEnglish());
    Translation::VariableSet variables;
    variables.set("Name", "Ann");
    EXPECT_EQ(manager.translate("Generic.Greeting", variables), "Hi Ann");
    EXPECT_EQ(manager.translate("Generic.Sum", variables), "42");

    Translation::Translation& english = *manager.findTranslation("en");
    // Expanded strings see the caller's variables, hence "Ann" in the nested text. Without an
    // argument expand returns an empty text; a number is not taken as an ID and gives the marker
    // with an empty one.
    const std::pair<const char*, const char*> cases[] = {
        {"${return expand('Generic.Hello')}", "Hello Ann!"},
        {"${return expand('Generic.Nested')}", "[Hello Ann!]"},
        {"${return expand()}", ""},
        {"${return expand(5)}", "[UDS:]"},
        {"${return plural(1, 'file', 'files') .. '/' .. plural(2, 'file', 'files')}", "file/files"},
    };
    for (const auto& [text, expected] : cases) {
        ASSERT_TRUE(english.setString("T", text));
        EXPECT_EQ(manager.translate("T", variables), expected) << text;
    }

    // "expand" nested eleven levels deep gives the marker at the eleventh.
    for (int level = 1; level <= 12; ++level)
        ASSERT_TRUE(english.setString(numbered("L", level),
                                      "<${return expand('" + numbered("L", level + 1) + "')}>"));
    // L1 makes the first call to expand and L11 the eleventh, so eleven "<" are open when the
    // marker appears, and L12 is not reached. The outer strings still finish and close their
    // brackets.
    const std::string deep = manager.translate("L1", variables);
    std::string expected;
    for (int level = 1; level <= 11; ++level)
        expected += "<";
    expected += "[Too many recursive lua calls]";
    for (int level = 1; level <= 11; ++level)
        expected += ">";
    EXPECT_EQ(deep, expected);
}

TEST(TranslationManager, WithoutFunctionsLuaExpandIsNotDefined)
{
    const fs::path folder = folderWith("nofunctions", {"lng/en.lng"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.selectEnglish());
    ASSERT_TRUE(manager.findTranslation("en")->setString("T", "${return expand('Generic.Sum')}"));
    // An error raised by the code becomes the text of the result, and the test looks for the part
    // of the message that names the function.
    EXPECT_NE(manager.translate("T", {}).find("attempt to call global 'expand'"), std::string::npos);
}

// Texts read from a scanned disk reach code only as string literals: each value comes back
// byte for byte, and none of them runs.
TEST(TranslationManager, VariableValuesNeverBecomeCode)
{
    const fs::path folder = folderWith("injection", {"lng/en.lng"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.selectEnglish());
    Translation::Translation& english = *manager.findTranslation("en");
    // The value travels four ways here: placed in the code by a variable form, as a local of the
    // same name, through the table Vars, and through a reference to a string that expands to it.
    ASSERT_TRUE(english.setString("Body", "${return $(X)}"));
    ASSERT_TRUE(english.setString("Prologue", "${return X}"));
    ASSERT_TRUE(english.setString("Table", "${return Vars.X}"));
    ASSERT_TRUE(english.setString("Reference", "${return $[Label]}"));
    ASSERT_TRUE(english.setString("Label", "$(X)"));
    // Starts at 1; the zero byte has its own entry below, which passes its length because a plain
    // C string would end there.
    std::string allBytes;
    for (int byte = 1; byte < 256; ++byte)
        allBytes += static_cast<char>(byte);
    // Besides quotes, brackets and backslashes the list has texts that Lua could read as numbers.
    // Turned into numbers they would come back changed, "0x10" as 16 and "1e3" as 1000, so they
    // have to stay strings.
    const std::string values[] = {
        "\"); os.exit(1) --",
        "]]",
        "a\nb",
        std::string("nul\0byte", 8),
        "\xff\xfe invalid \xc3",
        "\\",
        "\\\"",
        "\r\n\t\x7f",
        "12\n",
        "inf",
        "nan",
        "0x10",
        "1e3",
        "-",
        allBytes,
    };
    for (const std::string& value : values) {
        Translation::VariableSet variables;
        variables.set("X", value);
        for (const char* id : {"Body", "Prologue", "Table", "Reference"})
            EXPECT_EQ(manager.translate(id, variables), value) << id << " with " << value;
    }
    // However the template places the value: inside quotes it opened itself, inside a longer
    // string, inside a long string, after a backslash, beside a comment. Each gives the value
    // back whole, and the code after it still runs.
    const std::pair<const char*, const char*> placements[] = {
        {"QuotedDouble", "${return \"$(X)\"}"},
        {"QuotedSingle", "${return '$(X)'}"},
        {"InsideText", "${return ('<$(X)>'):sub(2, -2)}"},
        {"LongString", "${return ([[<$(X)>]]):sub(2, -2)}"},
        {"LongStringLevel", "${return ([==[<$(X)>]==]):sub(2, -2)}"},
        {"AfterComment", "${-- $(X)\nreturn $(X)}"},
        {"AfterLongComment", "${--[[ $(X) ]] return \"$(X)\"}"},
        {"Twice", "${local a, b = $(X), \"$(X)\" if a == b then return a end return 'differ'}"},
    };
    // In the rows with sub(2, -2) the code cuts off the "<" and ">" that the template put around
    // the value, so the result equals the value only if it was joined to the text around it.
    // "Twice" compares a bare and a quoted use of the same value.
    for (const auto& [id, text] : placements)
        ASSERT_TRUE(english.setString(id, text)) << id;
    for (const std::string& value : values) {
        Translation::VariableSet variables;
        variables.set("X", value);
        for (const auto& [id, text] : placements)
            EXPECT_EQ(manager.translate(id, variables), value) << id << " with " << value;
    }
    // A backslash of the template before the value stands for itself; the value stays data.
    ASSERT_TRUE(english.setString("Backslash", "${return \"\\$(X)\"}"));
    Translation::VariableSet quote;
    quote.set("X", "\"); os.exit(1) --");
    // The value begins with a quote. Had the backslash escaped it, the backslash would be missing
    // from the result.
    EXPECT_EQ(manager.translate("Backslash", quote), "\\\"); os.exit(1) --");

    // Plain decimal numbers reach the code as numbers.
    Translation::VariableSet numbers;
    numbers.set("X", "-12.5");
    // type(X) is needed in the check, because Lua also converts a numeric string in X * 2 and
    // would give -25 either way.
    ASSERT_TRUE(english.setString("Type", "${return type(X) .. ' ' .. X * 2}"));
    EXPECT_EQ(manager.translate("Type", numbers), "number -25");
}

TEST(TranslationManager, FunctionsLuaCannotLeaveTheSandboxAndTheTranslationsStillLoad)
{
    const fs::path folder = folderWith("escape", {"lng/en.lng"});
    const fs::path marker = folder / "marker";
    // The script learns the marker's path from a global put in front of it. The path stands
    // between single quotes, so it must not contain a quote or a backslash.
    writeFile(folder / "functions.lua", "MARKER_PATH = '" + marker.string() + "'\n" +
                                            readFile(fixtures() / "broken/functions_escape.lua"));
    KxLogTest::ScopedCapture capture;
    Translation::TranslationManager manager(nullptr);
    // The steady clock does not jump when the system time is set, so the ten-second bound measures
    // the start-up itself.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager.startup(folder.string(), false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(marker));
    // The script's error is logged and start-up still returns true, so a faulty functions.lua does
    // not take the translations with it.
    EXPECT_TRUE(logged(capture, "Error executing lua buffer: "));
    ASSERT_TRUE(manager.selectEnglish());
    EXPECT_EQ(manager.translate("Generic.Sum", {}), "42");

    // A syntax error in functions.lua is logged; the translations load all the same.
    writeFile(folder / "functions.lua", "function broken(");
    // Starting the running manager again reads the folder anew, and the capture from above is
    // still collecting.
    ASSERT_TRUE(manager.startup(folder.string(), false));
    EXPECT_TRUE(logged(capture, "Error loading lua buffer: "));
}

TEST(TranslationManager, CodeTokensEndWithinTheirLimits)
{
    // functions.lua is needed here, since two of the loops call expand.
    const fs::path folder = folderWith("limits", {"lng/en.lng", "lng/functions.lua"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(folder.string(), false));
    ASSERT_TRUE(manager.selectEnglish());
    Translation::Translation& english = *manager.findTranslation("en");
    ASSERT_TRUE(english.setString("Plain", "plain"));
    // Callbacks in a loop run few Lua instructions of their own; they are counted as well.
    for (const char* code : {"${while true do end}", "${while true do expand('Plain') end}",
                             "${local t = '' while true do t = t .. expand('Generic.Sum') end}"}) {
        ASSERT_TRUE(english.setString("T", code));
        const auto start = std::chrono::steady_clock::now();
        const std::string text = manager.translate("T", {});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << code;
        // Either limit may end a loop. The third one makes its text longer on each round, so it
        // may run out of memory before it runs out of instructions.
        EXPECT_TRUE(text.find("instruction limit") != std::string::npos ||
                    text.find("not enough memory") != std::string::npos)
            << code << ": " << text;
    }
    // After three runs were cut off, code still runs and gives the right sum: stopping a run does
    // not use up the limits of the next.
    EXPECT_EQ(manager.translate("Generic.Sum", {}), "42");
}

}  // namespace KxTranslationTest
