/*
 * Checks how locale names become language entries and how a list sorts and links them. An entry
 * made from a locale gets a lower-case ID of language and country joined by a slash, and its names
 * are split into a language and a country part. The list drops entries without an ID and the
 * invariant language "iv", sorts the rest by ID and puts a neutral entry above a language that has
 * several locales. A small table comes first, where the whole result can be written down; the
 * system's table follows, where a few known entries and the ordering rules are checked.
 */
#include "Translation/SystemLanguageList.h"

#include <gtest/gtest.h>

using Translation::LanguageEntry;
using Translation::SystemLanguageList;

namespace
{

TEST(LanguageEntry, FromNamesKeepsTheIdAsPassedAndCutsTheNames)
{
    // The names are cut at the first bracket, so "English (USA) (x)" becomes "English" and the
    // bracketed country is dropped, not stored.
    const LanguageEntry entry("EN", "English (United States)", "English (USA) (x)");
    EXPECT_EQ(entry.ID, "EN");
    EXPECT_EQ(entry.ISOLanguageID, "EN");
    EXPECT_EQ(entry.EnglishLanguageName, "English");
    EXPECT_EQ(entry.LocalLanguageName, "English");
    EXPECT_EQ(entry.ISOCountryID, "");
    EXPECT_EQ(entry.WindowsLocaleID, 0);
    EXPECT_EQ(entry.Group, nullptr);
    EXPECT_EQ(entry.displayText(), L"[EN] English / English");
}

TEST(LanguageEntry, FromLocaleSplitsTheTableNames)
{
    struct Case
    {
        const char* FCanonical;
        const char* FDescription;
        const char* FNative;
        const char* FID;
        const wchar_t* FDisplay;
    };
    // The part after "@" does not enter the ID: "sr_RS@latin" gives "sr/rs". A region may be a
    // number, as in "ar/001". The names arrive as UTF-8 and the display text is wide, so the
    // non-ASCII rows also check the conversion.
    const Case cases[] = {
        {"de_AT", "German (Austria)", "Deutsch (\xC3\x96sterreich)", "de/at",
         L"[de/at] German (Austria) / Deutsch (\u00D6sterreich)"},
        {"sr_RS@latin", "Serbian (Latin, Serbia)", "srpski (Srbija)", "sr/rs",
         L"[sr/rs] Serbian (Latin, Serbia) / srpski (Srbija)"},
        {"ar_001", "Arabic (World)", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9", "ar/001",
         L"[ar/001] Arabic (World) / \u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
        // A language without a country is no locale: the entry stays without an ID.
        {"de", "German", "Deutsch", "", L"[de]  / "},
        {"az@cyrillic", "Azerbaijani (Cyrillic)", "x", "", L"[az]  / "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FCanonical);
        const std::unique_ptr<LanguageEntry> entry = LanguageEntry::fromLocale(c.FCanonical, c.FDescription, c.FNative);
        EXPECT_EQ(entry->ID, c.FID);
        EXPECT_EQ(entry->displayText(), c.FDisplay);
        EXPECT_EQ(entry->WindowsLocaleID, 0);
    }
}

std::vector<std::unique_ptr<LanguageEntry>> locales(
    std::initializer_list<std::tuple<const char*, const char*, const char*>> table)
{
    std::vector<std::unique_ptr<LanguageEntry>> out;
    for (const auto& [canonical, description, native] : table)
        out.push_back(LanguageEntry::fromLocale(canonical, description, native));
    return out;
}

TEST(SystemLanguageList, NeutralEntriesParentLanguagesWithSeveralLocales)
{
    // The rows are out of order on purpose and include a repeated locale, the invariant language
    // and a language without a country.
    const SystemLanguageList list(locales({
        {"fr_FR", "French (France)", "fran\xC3\xA7" "ais (France)"},
        {"de_DE", "German (Germany)", "Deutsch (Deutschland)"},
        {"iv_IV", "Invariant (World)", "Invariant (World)"},
        {"de_AT", "German (Austria)", "Deutsch (\xC3\x96sterreich)"},
        {"de", "German", "Deutsch"},
        {"fr_FR", "French (France, later)", "fran\xC3\xA7" "ais (France)"},
    }));
    std::vector<std::string> ids;
    for (const auto& entry : list.entries())
        ids.push_back(entry->ID);
    // "de" is there because two German locales need a parent; French has one locale and gets none.
    EXPECT_EQ(ids, (std::vector<std::string>{"de", "de/at", "de/de", "fr/fr"}));

    ASSERT_EQ(list.groups().size(), 1u);
    const Translation::LanguageGroup& group = *list.groups()[0];
    EXPECT_EQ(group.ID, "1");
    // The group holds just the top level, "de" and "fr/fr"; the Austrian and German locales are
    // reached through the children of "de".
    EXPECT_EQ(group.Entries.size(), 2u);

    // findEntry returns an index, or -1 when the ID is absent, so the cast is valid only for IDs
    // that the list above has shown to exist.
    const LanguageEntry& neutral = *list.entries()[static_cast<size_t>(list.findEntry("de"))];
    EXPECT_EQ(neutral.ISOCountryID, "");
    EXPECT_EQ(neutral.EnglishLanguageName, "German");
    EXPECT_EQ(neutral.Group, nullptr);
    EXPECT_EQ(neutral.Children.size(), 2u);
    EXPECT_EQ(group.Entries.at("de"), &neutral);
    EXPECT_EQ(neutral.displayText(), L"[de] German / Deutsch");

    const LanguageEntry& austria = *list.entries()[static_cast<size_t>(list.findEntry("de/at"))];
    EXPECT_EQ(austria.Parent, &neutral);
    EXPECT_EQ(austria.ParentID, "de");
    // A child points to the group as well as to its parent, whereas the neutral entry has no group
    // pointer although the group lists it.
    EXPECT_EQ(austria.Group, &group);
    EXPECT_EQ(neutral.Children.at("de/at"), &austria);

    // A single locale has no neutral entry and sits in the group itself; the later of two
    // locales with one ID is kept.
    const LanguageEntry& french = *list.entries()[static_cast<size_t>(list.findEntry("fr/fr"))];
    EXPECT_EQ(french.Parent, nullptr);
    EXPECT_EQ(french.ParentID, "");
    EXPECT_EQ(french.EnglishCountryName, "France, later");
    EXPECT_EQ(group.Entries.at("fr/fr"), &french);
    EXPECT_EQ(list.findEntry("fr"), -1);
    EXPECT_EQ(list.findEntry("iv/iv"), -1);
}

TEST(SystemLanguageList, TheSystemTableHoldsGermanInAustria)
{
    // Built without arguments, the list takes its rows from the system's locale table.
    const SystemLanguageList list;
    const int32_t neutralIndex = list.findEntry("de");
    const int32_t austriaIndex = list.findEntry("de/at");
    ASSERT_GE(neutralIndex, 0);
    ASSERT_GE(austriaIndex, 0);
    EXPECT_LT(neutralIndex, austriaIndex);
    const LanguageEntry& austria = *list.entries()[static_cast<size_t>(austriaIndex)];
    EXPECT_EQ(austria.EnglishLanguageName, "German");
    EXPECT_EQ(austria.EnglishCountryName, "Austria");
    EXPECT_EQ(austria.LocalLanguageName, "Deutsch");
    EXPECT_EQ(austria.LocalCountryName, "\xC3\x96sterreich");
    EXPECT_EQ(austria.Parent, list.entries()[static_cast<size_t>(neutralIndex)].get());
    EXPECT_EQ(austria.displayText(), L"[de/at] German (Austria) / Deutsch (\u00D6sterreich)");

    // Every entry has an ID, none is invariant, and the IDs ascend with each neutral entry
    // right before its locales.
    for (size_t i = 0; i < list.entries().size(); ++i) {
        const LanguageEntry& entry = *list.entries()[i];
        EXPECT_FALSE(entry.ID.empty());
        EXPECT_NE(entry.ISOLanguageID, "iv");
        EXPECT_EQ(entry.WindowsLocaleID, 0);
        if (i > 0) {
            // The strict comparison rules out duplicates too. A prefix sorts before the longer
            // text, so "de" comes before "de/at".
            EXPECT_LT(list.entries()[i - 1]->ID, entry.ID);
        }
        if (entry.Parent) {
            EXPECT_LT(list.findEntry(entry.ParentID), static_cast<int32_t>(i));
        }
    }
    // A lower bound, since the number of locales differs between systems.
    EXPECT_GT(list.entries().size(), 400u);
}

}  // namespace
