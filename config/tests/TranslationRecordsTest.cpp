/*
 * Checks what a TranslationManager records while it translates: the variable sets passed for a
 * string, kept as samples, and the variable names noted for it, kept as its definition. Recording
 * happens during translate and follows the switches FSamplingEnabled and FDefinitionEnabled, which
 * the tests set after startup and before their lookups. The records are then read back in memory,
 * or saved as lng.smp and lng.def and loaded into a second manager. Further tests feed
 * hand-written XML to the loaders and rebuild the records with both switches off.
 */
#include "Translation/TranslationManager.h"

#include "Files/File.h"
#include "KxTest/ScopedEnv.h"
#include "TranslationTestSupport.h"

#include <gtest/gtest.h>

namespace KxTranslationTest
{

// GoogleTest builds a new fixture object for each test, so switches, global variables and records
// in FManager do not carry over from one test to the next.
class TranslationRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // folderWith drops the lng/ part, so both files land directly in the folder given to
        // startup. A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs
        // on a manager that did not start.
        const fs::path folder = folderWith("records", {"lng/en.lng", "lng/de.lng"});
        ASSERT_TRUE(FManager.startup(folder.string(), false));
        ASSERT_TRUE(FManager.selectEnglish());
    }

    // Every pass uses a new value, n0 up to n(count - 1), because a repeated set of variables
    // would add no sample. The value also tells which lookup a sample came from.
    void lookUp(int count, const std::string& id = "Generic.Hello")
    {
        for (int i = 0; i < count; ++i) {
            Translation::VariableSet variables;
            variables.set("Name", numbered("n", i));
            (void)FManager.translate(id, variables);
        }
    }

    Translation::TranslationManager FManager{nullptr};
};

TEST_F(TranslationRecordsTest, SamplesKeepTheNewestUpToTheLimit)
{
    FManager.FSamplingEnabled = true;
    lookUp(30);
    // The limit is left at its default here. Of n0 to n29 the oldest five are dropped, so index 0
    // holds n5 and index 24 holds n29; one index further gives a null pointer.
    ASSERT_EQ(FManager.sampleCount("Generic.Hello"), 25u);
    EXPECT_EQ(FManager.sampleAt("Generic.Hello", 0)->get("Name"), "n5");
    EXPECT_EQ(FManager.sampleAt("Generic.Hello", 24)->get("Name"), "n29");
    EXPECT_EQ(FManager.sampleAt("Generic.Hello", 25), nullptr);

    // A limit of zero or below means no limit, so all 30 samples stay. Each round needs its own
    // manager, or the second would start with the samples of the first.
    for (const int32_t limit : {0, -3}) {
        Translation::TranslationManager manager(nullptr);
        const fs::path folder = folderWith("records-all", {"lng/en.lng"});
        ASSERT_TRUE(manager.startup(folder.string(), false));
        ASSERT_TRUE(manager.selectEnglish());
        manager.FSamplingEnabled = true;
        manager.FSamplesPerString = limit;
        for (int i = 0; i < 30; ++i) {
            Translation::VariableSet variables;
            variables.set("Name", std::to_string(i));
            (void)manager.translate("Generic.Hello", variables);
        }
        EXPECT_EQ(manager.sampleCount("Generic.Hello"), 30u) << limit;
    }
}

TEST_F(TranslationRecordsTest, RepeatsAndEmptySetsAddNoSample)
{
    FManager.FSamplingEnabled = true;
    FManager.FDefinitionEnabled = true;
    (void)FManager.translate("Generic.OnlyEnglish", {});
    // With no variables from the caller and no globals set yet there is nothing to sample, but the
    // lookup still creates a definition entry.
    EXPECT_EQ(FManager.sampleCount("Generic.OnlyEnglish"), 0u);
    ASSERT_NE(FManager.definitions().find("Generic.OnlyEnglish"), nullptr);

    Translation::VariableSet variables;
    variables.set("Name", "same");
    (void)FManager.translate("Generic.Hello", variables);
    (void)FManager.translate("Generic.Hello", variables);
    EXPECT_EQ(FManager.sampleCount("Generic.Hello"), 1u);

    // A stored sample also holds the globals (the caller's values win).
    FManager.FGlobalVariables.set("Product", "Kestrelix");
    // This global has the same name as a variable the caller passes below, which is what puts the
    // precedence to the test: the sample must hold "other", not "global".
    FManager.FGlobalVariables.set("Name", "global");
    (void)FManager.translate("Generic.OnlyEnglish", {});
    ASSERT_EQ(FManager.sampleCount("Generic.OnlyEnglish"), 1u);
    EXPECT_EQ(FManager.sampleAt("Generic.OnlyEnglish", 0)->get("Product"), "Kestrelix");
    Translation::VariableSet other;
    other.set("Name", "other");
    (void)FManager.translate("Generic.Hello", other);
    EXPECT_EQ(FManager.sampleAt("Generic.Hello", 1)->get("Name"), "other");
    EXPECT_EQ(FManager.sampleAt("Generic.Hello", 1)->get("Product"), "Kestrelix");

    // Product reached the samples through the globals but is absent here, so a definition is not
    // simply the list of names in the stored samples.
    EXPECT_EQ(FManager.definitions().find("Generic.Hello")->FVariables, (std::set<std::string>{"Name"}));
}

TEST_F(TranslationRecordsTest, SwitchedOffNothingIsRecorded)
{
    // Both switches are still at their defaults, which must be off for this test to hold.
    lookUp(3);
    EXPECT_EQ(FManager.sampleCount("Generic.Hello"), 0u);
    EXPECT_EQ(FManager.definitions().find("Generic.Hello"), nullptr);
    const fs::path folder = freshFolder("records-off");
    // Saving with nothing recorded counts as success and creates neither file.
    EXPECT_TRUE(FManager.saveRecordFiles(folder.string()));
    EXPECT_FALSE(fs::exists(folder / "lng.def"));
    EXPECT_FALSE(fs::exists(folder / "lng.smp"));
}

TEST_F(TranslationRecordsTest, AFallbackLookupIsRecordedTwice)
{
    ASSERT_TRUE(FManager.setLanguage("de"));
    FManager.FSamplingEnabled = true;
    Translation::VariableSet variables;
    variables.set("Name", "x");
    EXPECT_EQ(FManager.translate("Generic.OnlyEnglish", variables), "Only in English");
    // The discarded evaluation in de and the English one record the same sample once.
    EXPECT_EQ(FManager.sampleCount("Generic.OnlyEnglish"), 1u);
}

TEST_F(TranslationRecordsTest, RecordFilesRoundTripInTheUsersDataFolder)
{
    const fs::path dataHome = freshFolder("data-home");
    KxEnvTest::ScopedEnv environment("XDG_DATA_HOME", dataHome.string());
    // The variable must be set before this call, since the folder is derived from it: its value
    // plus "kestrelix".
    const std::string folder = Translation::TranslationManager::userDataFolder();
    EXPECT_EQ(folder, (dataHome / "kestrelix").string());

    FManager.FDefinitionEnabled = true;
    FManager.FSamplingEnabled = true;
    // With the tricky set below, Generic.Hello gets 21 samples, which stays under the limit of 25,
    // so none is dropped before the comparison.
    lookUp(20);
    lookUp(3, "Generic.OnlyEnglish");
    Translation::VariableSet tricky;
    // Quotes, angle brackets and the ampersand need escaping in XML, and a raw line feed inside an
    // attribute would be read back as a space. The comparison after reloading shows whether the
    // value survived unchanged.
    tricky.set("Name", "a \"quoted\" <name> & a line\nfeed");
    (void)FManager.translate("Generic.Hello", tricky);
    ASSERT_TRUE(FManager.saveRecordFiles(folder));
    ASSERT_TRUE(fs::exists(fs::path(folder) / "lng.def"));
    ASSERT_TRUE(fs::exists(fs::path(folder) / "lng.smp"));
    for (const auto& entry : fs::directory_iterator(folder))  // no temporary file stays
        EXPECT_TRUE(entry.path().filename() == "lng.def" || entry.path().filename() == "lng.smp")
            << entry.path();
    if (KxTest::haveTool("xmllint")) {
        for (const char* name : {"lng.def", "lng.smp"})
            EXPECT_EQ(KxTest::runCommand("xmllint --noout " + KxTest::shellQuote(folder + "/" + name)).FExitCode, 0);
    }

    Translation::TranslationManager reloaded(nullptr);
    // No language is selected on this manager; loading the records and reading them back works
    // without one.
    ASSERT_TRUE(reloaded.startup(fs::path(fixtures() / "lng").string(), false));
    reloaded.FDefinitionEnabled = true;
    reloaded.FSamplingEnabled = true;
    reloaded.loadRecordFiles(folder);
    for (const char* id : {"Generic.Hello", "Generic.OnlyEnglish"}) {
        // The counts must match before the loop, because sampleAt gives null past the end and the
        // loop dereferences its result.
        ASSERT_EQ(reloaded.sampleCount(id), FManager.sampleCount(id)) << id;
        for (size_t i = 0; i < FManager.sampleCount(id); ++i)
            EXPECT_EQ(reloaded.sampleAt(id, i)->variables(), FManager.sampleAt(id, i)->variables()) << id << i;
        EXPECT_EQ(reloaded.definitions().find(id)->FVariables, FManager.definitions().find(id)->FVariables);
    }

    // A later save replaces the files whole.
    FManager.FSamplingEnabled = false;
    // Turning sampling off stops new samples but does not make a save remove lng.smp while samples
    // are held.
    ASSERT_TRUE(FManager.saveRecordFiles(folder));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "lng.smp"));
}

TEST_F(TranslationRecordsTest, LoadingRefusesFilesOfTheWrongKind)
{
    const fs::path folder = freshFolder("records-wrong");
    // Each pair is a file content and the result loadDefinitions must give: a wrong root element,
    // text that is no XML, a String without ID between two named ones, and a well-formed file.
    const std::pair<const char*, bool> definitions[] = {
        {"<TranslationSamples/>", false},
        {"not xml", false},
        {"<TranslationDefinition><String ID=\"A\"><Variable Name=\"X\"/><Variable/></String>"
         "<String/><String ID=\"B\"/></TranslationDefinition>",
         false},
        {"<TranslationDefinition><String ID=\"A\"><Variable Name=\"X\"/></String></TranslationDefinition>", true},
    };
    for (const auto& [content, ok] : definitions) {
        writeFile(folder / "lng.def", content);
        Files::File file((folder / "lng.def").string());
        ASSERT_TRUE(file.open(false));
        EXPECT_EQ(FManager.loadDefinitions(file), ok) << content;
    }
    // What was read before a String without ID stays.
    ASSERT_NE(FManager.definitions().find("A"), nullptr);
    EXPECT_EQ(FManager.definitions().find("A")->FVariables, (std::set<std::string>{"X"}));
    // B stands after the String without ID, so reading must have ended before it.
    EXPECT_EQ(FManager.definitions().find("B"), nullptr);

    // The reverse of the first case above: a definition root offered to the sample loader.
    writeFile(folder / "lng.smp", "<TranslationDefinition/>");
    Files::File samples((folder / "lng.smp").string());
    ASSERT_TRUE(samples.open(false));
    EXPECT_FALSE(FManager.loadSamples(samples));
}

TEST_F(TranslationRecordsTest, RebuildEvaluatesEveryStringAgain)
{
    FManager.FSamplingEnabled = true;
    lookUp(2);
    // Sampling goes off before the rebuild, and definitions were never on, so the entries found
    // below can only come from the rebuild, which must also leave both switches off.
    FManager.FSamplingEnabled = false;
    FManager.rebuildDefinitionsAndSamples();
    EXPECT_FALSE(FManager.FSamplingEnabled);
    EXPECT_FALSE(FManager.FDefinitionEnabled);
    // Every own string of every translation is defined now.
    for (const char* id : {"Generic.Hello", "Generic.OnlyGerman", "Generic.Sum", "Generic.Word"})
        EXPECT_NE(FManager.definitions().find(id), nullptr) << id;
    // The samples n0 and n1 are there once each after the rebuild, neither lost nor doubled.
    EXPECT_EQ(FManager.sampleCount("Generic.Hello"), 2u);
}

}  // namespace KxTranslationTest
