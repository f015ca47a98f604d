/*
 * Checks the XML side of translations: reading a header element into a TranslationInfo, writing it
 * back, and exporting whole translations to a folder. The header tests build a small XML text,
 * parse it and look at the fields or at the logged warning. The export tests start one manager on
 * fixture files, export it and start a second manager on the result, so that writer and reader are
 * checked against each other. Reading is more tolerant than writing: a header with an empty local
 * language name loads but cannot be written.
 */
#include "Translation/TranslationManager.h"

#include "TranslationTestSupport.h"

#include <gtest/gtest.h>

namespace KxTranslationTest
{

namespace
{

/// A "Translation" element with the six names, the given locale id, country and extra text.
std::string header(const std::string& localeID, const std::string& country = "",
                   const std::string& extra = "")
{
    // The extra text goes behind the last attribute, which lets a test add a ParentID without a
    // second template.
    return "<Translation ISOLanguageID=\"DE\" ISOCountryID=\"" + country +
           "\" EnglishLanguageName=\"German\" EnglishCountryName=\"Austria\" LocalLanguageName=\"Deutsch\" "
           "LocalCountryName=\"Österreich\" WindowsLocaleID=\"" + localeID + "\" " + extra + "/>";
}

bool readHeader(const std::string& xml, Translation::TranslationInfo& info)
{
    XML::Document document;
    EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    // The text needs a root element, since it is dereferenced here.
    return info.readFromXML(*document.FirstChildElement());
}

}  // namespace

TEST(TranslationInfo, ReadsLocaleIdsInCNotation)
{
    // The prefix picks the base, as in C: 0x0407 is 4 * 256 + 7 = 1031, and 02007 is octal, 2 *
    // 512 + 7 = 1031. An empty text counts as 0, and a number too large for 32 bits is clamped to
    // the maximum.
    const std::pair<const char*, int32_t> accepted[] = {
        {"0x0407", 1031}, {"1031", 1031}, {"02007", 1031}, {"", 0}, {"-5", -5}, {"99999999999", INT32_MAX},
    };
    for (const auto& [text, value] : accepted) {
        Translation::TranslationInfo info;
        EXPECT_TRUE(readHeader(header(text), info)) << text;
        EXPECT_EQ(info.WindowsLocaleID, value) << text;
    }
    // A leading zero means octal, where 9 is no digit, so "0409" is refused. The others have
    // trailing letters, no digits after the prefix, or blanks around the number.
    for (const char* text : {"0409", "12ab", "0x", " 1 "}) {
        KxLogTest::ScopedCapture capture;
        Translation::TranslationInfo info;
        EXPECT_FALSE(readHeader(header(text), info)) << text;
        EXPECT_TRUE(logged(capture, "Translation node with invalid WindowsLocaleID attribute")) << text;
    }
}

TEST(TranslationInfo, DerivesIdAndParent)
{
    struct Case
    {
        std::string FXml;
        const char* FID;
        const char* FParent;
    };
    // The ID joins language and country in lower case, and without a country it is the language
    // alone. With a country the parent defaults to the bare language; a ParentID attribute
    // replaces that default and is lower-cased as well.
    const Case cases[] = {
        {header("0", "AT"), "de/at", "de"},
        {header("0", ""), "de", ""},
        {header("0", "at", "ParentID=\"EN\""), "de/at", "en"},
        {header("0", "", "ParentID=\"\""), "de", ""},
    };
    for (const Case& c : cases) {
        Translation::TranslationInfo info;
        ASSERT_TRUE(readHeader(c.FXml, info)) << c.FXml;
        EXPECT_EQ(info.ID, c.FID);
        EXPECT_EQ(info.ParentID, c.FParent);
        EXPECT_EQ(info.ISOLanguageID, "de");
        EXPECT_EQ(info.LocalCountryName, "Österreich");  // names as written
    }
}

TEST(TranslationInfo, MissingAttributesFailWithAWarning)
{
    // The second element lacks all attributes and reports the language ID, so that one is checked
    // before the country. The third has the same attribute as the first, yet the message is about
    // its name: the element's name is checked earlier still.
    const std::pair<std::string, const char*> cases[] = {
        {"<Translation ISOLanguageID=\"de\"/>", "Translation node without ISOCountryID attribute"},
        {"<Translation/>", "Translation node without ISOLanguageID attribute"},
        {"<Other ISOLanguageID=\"de\"/>", "Invalid Translation root node"},
    };
    for (const auto& [xml, message] : cases) {
        KxLogTest::ScopedCapture capture;
        Translation::TranslationInfo info;
        EXPECT_FALSE(readHeader(xml, info)) << xml;
        EXPECT_TRUE(logged(capture, message)) << xml;
    }
}

TEST(TranslationInfo, WritesTheHeaderBack)
{
    Translation::TranslationInfo info;
    ASSERT_TRUE(readHeader(header("1031", "at"), info));
    XML::Document document;
    // The wrong name and the extra attribute show that writing renames the element and clears old
    // attributes, so an element can be reused.
    XML::Element* element = document.NewElement("Anything");
    document.InsertEndChild(element);
    element->SetAttribute("Stale", "1");
    ASSERT_TRUE(info.writeToXML(*element));
    EXPECT_STREQ(element->Name(), "Translation");
    EXPECT_EQ(element->Attribute("Stale"), nullptr);
    // Ids are written in hexadecimal without padding; 0x407 reads back as 1031.
    EXPECT_STREQ(element->Attribute("WindowsLocaleID"), "0x407");
    EXPECT_STREQ(element->Attribute("ParentID"), "de");

    // An empty local language name makes the header unwritable.
    info.LocalLanguageName.clear();
    EXPECT_FALSE(info.writeToXML(*element));
}

TEST(TranslationManager, ExportWritesFilesThatXmllintAcceptsAndThatReloadEqual)
{
    const fs::path source = folderWith("export-source", {"lng/de.lng", "lng/de_AT.lng", "lng/en.lng"});
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(source.string(), false));
    // Texts with markup characters, a line feed and a quote survive the trip.
    ASSERT_TRUE(manager.findTranslation("en")->setString("Tricky", "<a href=\"x\">&amp; 'q'\n$(Name)</a>"));

    const fs::path target = freshFolder("export-target");
    // Export removes language files in the target that it does not write itself, and leaves files
    // of other kinds alone.
    writeFile(target / "fr.lng", "stale");
    writeFile(target / "notes.txt", "kept");
    ASSERT_TRUE(manager.exportTranslations(target.string()));
    EXPECT_FALSE(fs::exists(target / "fr.lng"));
    EXPECT_TRUE(fs::exists(target / "notes.txt"));
    // The file name comes from the ID "de/at", with "_" for the slash, and so is lower case
    // although the source was de_AT.lng.
    const std::string german = readFile(target / "de_at.lng");
    // rfind with position 0 matches at the start of the text or not at all, a prefix test.
    EXPECT_EQ(german.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u) << german;

    if (KxTest::haveTool("xmllint")) {
        for (const char* name : {"de.lng", "de_at.lng", "en.lng"}) {
            const auto result = KxTest::runCommand("xmllint --noout " + KxTest::shellQuote((target / name).string()));
            EXPECT_EQ(result.FExitCode, 0) << name << ": " << result.FOutput;
        }
    }

    Translation::TranslationManager reloaded(nullptr);
    ASSERT_TRUE(reloaded.startup(target.string(), false));
    std::set<std::string> before, after;
    manager.getTranslationIDs(before);
    reloaded.getTranslationIDs(after);
    // Stops the test on a difference, because the loop dereferences the lookup of each ID in both
    // managers.
    ASSERT_EQ(before, after);
    for (const std::string& id : before) {
        const Translation::Translation& a = *manager.findTranslation(id);
        const Translation::Translation& b = *reloaded.findTranslation(id);
        EXPECT_EQ(a.info().ID, b.info().ID);
        EXPECT_EQ(a.info().ParentID, b.info().ParentID);
        EXPECT_EQ(a.info().WindowsLocaleID, b.info().WindowsLocaleID);
        EXPECT_EQ(a.info().LocalCountryName, b.info().LocalCountryName);
        ASSERT_EQ(a.strings().size(), b.strings().size()) << id;
        // Equal sizes and a match for each ID make the two sets of strings equal. findOwnString
        // looks in this translation alone, so a lost string cannot be covered by one from a
        // parent.
        for (const auto& [stringId, entry] : a.strings())
            EXPECT_EQ(entry->FText, b.findOwnString(stringId)->FText) << stringId;
    }
}

TEST(TranslationManager, ExportStopsAtAHeaderThatCannotBeWritten)
{
    const fs::path source = folderWith("export-bad", {"lng/en.lng"});
    // The empty LocalLanguageName gets through start-up and fails later, when export writes the
    // header. The empty Strings element is enough for the file to load.
    writeFile(source / "zz.lng",
              "<Translation ISOLanguageID=\"zz\" ISOCountryID=\"\" EnglishLanguageName=\"Z\" EnglishCountryName=\"\" "
              "LocalLanguageName=\"\" LocalCountryName=\"\" WindowsLocaleID=\"0\"><Strings/></Translation>");
    Translation::TranslationManager manager(nullptr);
    ASSERT_TRUE(manager.startup(source.string(), false));
    const fs::path target = freshFolder("export-bad-target");
    writeFile(target / "fr.lng", "stale");
    EXPECT_FALSE(manager.exportTranslations(target.string()));
    EXPECT_TRUE(fs::exists(target / "en.lng"));  // built before the failure, still written
    EXPECT_TRUE(fs::exists(target / "fr.lng"));  // no clean-up after a failure
    // A manager that was not started has nothing to export and reports failure.
    EXPECT_FALSE(Translation::TranslationManager(nullptr).exportTranslations(target.string()));
}

}  // namespace KxTranslationTest
