#pragma once
// A language as the translations describe it: ISO language and country ids, English and
// local names, and its place in the system language list.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Translation
{

class LanguageGroup;

class LanguageEntry
{
public:
    /// An entry made from names: ID and ISOLanguageID are the id as passed, each name is cut
    /// before its first " (", everything else is empty (locale id 0, no group or parent).
    LanguageEntry(const std::string& isoLanguageID, const std::string& englishLanguageName,
                  const std::string& localLanguageName);

    /// A locale entry from the system's language table: the canonical name ("de_AT", also
    /// "sr_RS@latin"; the script after "@" is not part of the ids), the English and the native
    /// description ("German (Austria)", "Deutsch (Österreich)"), each split into language and
    /// country at " (". Without a country (a language alone) the entry stays incomplete: its
    /// ID is empty. The locale id is 0: Linux has none.
    [[nodiscard]] static std::unique_ptr<LanguageEntry> fromLocale(const std::string& canonicalName,
                                                                   const std::string& description,
                                                                   const std::string& nativeDescription);

    /// "[de/at] German (Austria) / Deutsch (Österreich)"; a neutral entry "[de] German / Deutsch".
    [[nodiscard]] std::wstring displayText() const;

    int32_t WindowsLocaleID = 0;
    /// ISO language id, "/" and ISO country id for a locale; the language id alone for a
    /// neutral entry.
    std::string ID;
    /// The group of a locale entry in the list; null for a neutral entry and outside the list.
    LanguageGroup* Group = nullptr;
    /// The neutral entry of its language, or null.
    LanguageEntry* Parent = nullptr;
    /// For a neutral entry, its locales by ID (owned by the list).
    std::map<std::string, LanguageEntry*> Children;
    std::string ISOLanguageID;
    std::string ISOCountryID;
    std::string EnglishLanguageName;
    std::string EnglishCountryName;
    std::string LocalLanguageName;
    std::string LocalCountryName;
    std::string ParentID;
};

}  // namespace Translation
