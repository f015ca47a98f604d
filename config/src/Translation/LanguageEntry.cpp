/*
 * Describes a language, alone or with a country, and formats it for display. The constructor makes
 * a language-only entry whose ID is the language code. fromLocale starts from an empty entry and
 * fills it from a locale name and two descriptions, and its ID joins language and country.
 * SystemLanguageList relies on that ID as its sorting key and skips entries where it is empty.
 */
#include "Translation/LanguageEntry.h"

#include "Utils/StringUtils.h"
#include "Utils/UnicodeConversion.h"

namespace Translation
{
namespace
{

/// "German (Austria)" gives "German" and "Austria"; text without " (" is a language alone.
void splitDescription(const std::string& description, std::string& language, std::string& country)
{
    const size_t open = description.find(" (");
    // Without " (" open is npos, and substr then takes the whole text.
    language = description.substr(0, open);
    country.clear();
    if (open == std::string::npos)
        return;
    country = description.substr(open + 2);
    if (!country.empty() && country.back() == ')')
        country.pop_back();
}

}  // namespace

LanguageEntry::LanguageEntry(const std::string& isoLanguageID, const std::string& englishLanguageName,
                             const std::string& localLanguageName)
    : ID(isoLanguageID),
      ISOLanguageID(isoLanguageID),
      EnglishLanguageName(englishLanguageName.substr(0, englishLanguageName.find(" ("))),
      LocalLanguageName(localLanguageName.substr(0, localLanguageName.find(" (")))
{
}

std::unique_ptr<LanguageEntry> LanguageEntry::fromLocale(const std::string& canonicalName,
                                                         const std::string& description,
                                                         const std::string& nativeDescription)
{
    auto entry = std::make_unique<LanguageEntry>("", "", "");
    entry->ID.clear();
    // Drops a modifier: "de_AT@euro" becomes "de_AT", which ends up as the ID "de/at".
    const std::string name = canonicalName.substr(0, canonicalName.find('@'));
    const size_t underscore = name.find('_');
    entry->ISOLanguageID = Utils::toLowerCopy(name.substr(0, underscore));
    // Names such as "de" or "de_" leave here with the language code at most and no ID.
    if (entry->ISOLanguageID.empty() || underscore == std::string::npos || underscore + 1 == name.size())
        return entry;  // the later fields stay empty, like answers the system did not give
    entry->ISOCountryID = Utils::toLowerCopy(name.substr(underscore + 1));
    splitDescription(description, entry->EnglishLanguageName, entry->EnglishCountryName);
    splitDescription(nativeDescription, entry->LocalLanguageName, entry->LocalCountryName);
    entry->ID = entry->ISOLanguageID + "/" + entry->ISOCountryID;
    return entry;
}

std::wstring LanguageEntry::displayText() const
{
    // Country parts appear only when known, as in "[de/at] German (Austria) / Deutsch
    // (Österreich)" or "[de] German / Deutsch".
    std::string text = "[" + ISOLanguageID;
    if (!ISOCountryID.empty())
        text += "/" + ISOCountryID;
    text += "] " + EnglishLanguageName;
    if (!EnglishCountryName.empty())
        text += " (" + EnglishCountryName + ")";
    text += " / " + LocalLanguageName;
    if (!LocalCountryName.empty())
        text += " (" + LocalCountryName + ")";
    return Utils::toWide(text);
}

}  // namespace Translation
