/*
 * Reads the description of a language from the attributes of a Translation element and writes it
 * back. Reading lower-cases the ISO codes and derives ID and ParentID from them, so that they can
 * be compared with ids made from file names. Writing stores the codes but not ID, which the next
 * read builds again.
 */
#include "Translation/TranslationInfo.h"

#include "Log/Log.h"
#include "Utils/StringUtils.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace Translation
{

// An attribute that is present but empty counts as found; a missing one is logged and leaves value
// unchanged.
bool getTranslationAttribute(const XML::Element& element, const char* name, std::string& value)
{
    if (const char* text = element.Attribute(name)) {
        value = text;
        return true;
    }
    KX_LOG_GLOBAL(Log::llWarning) << element.Name() << " node without " << name << " attribute";
    return false;
}

// Fields are filled one by one, so after a failure the object holds a mixture. Callers read into a
// fresh object and discard it on false.
bool TranslationInfo::readFromXML(const XML::Element& element)
{
    if (std::string(element.Name()) != "Translation") {
        KX_LOG_THIS(Log::llError) << "Invalid Translation root node";
        return false;
    }
    std::string localeID;
    if (!getTranslationAttribute(element, "ISOLanguageID", ISOLanguageID))
        return false;
    ISOLanguageID = Utils::asciiToLower(ISOLanguageID);
    if (!getTranslationAttribute(element, "ISOCountryID", ISOCountryID))
        return false;
    ISOCountryID = Utils::asciiToLower(ISOCountryID);
    if (!getTranslationAttribute(element, "EnglishLanguageName", EnglishLanguageName) ||
        !getTranslationAttribute(element, "EnglishCountryName", EnglishCountryName) ||
        !getTranslationAttribute(element, "LocalLanguageName", LocalLanguageName) ||
        !getTranslationAttribute(element, "LocalCountryName", LocalCountryName) ||
        !getTranslationAttribute(element, "WindowsLocaleID", localeID))
        return false;

    // C notation: "0x" hexadecimal, a leading 0 octal, else decimal; nothing may follow.
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(localeID.c_str(), &end, 0);
    // "0x407" gives 1031, while "407x" stops at the "x" and is rejected. An empty attribute passes
    // as 0, because end then already points at the terminator.
    if (*end != '\0') {
        KX_LOG_GLOBAL(Log::llWarning) << element.Name() << " node with invalid WindowsLocaleID attribute";
        return false;
    }
    // long may be wider than 32 bits, so larger values are held at the limit instead of being cut:
    // with a 64-bit long, 4294967295 becomes 2147483647.
    WindowsLocaleID = static_cast<int32_t>(
        std::clamp<long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));

    // An explicit ParentID wins, even an empty one. Without it, "de" with country "at" gets the
    // parent "de", and a language without a country gets none.
    if (const char* parent = element.Attribute("ParentID"))
        ParentID = Utils::asciiToLower(parent);
    else
        ParentID = ISOCountryID.empty() ? std::string() : ISOLanguageID;
    // "de" and "at" give "de/at"; "de" alone stays "de".
    ID = ISOCountryID.empty() ? ISOLanguageID : ISOLanguageID + "/" + ISOCountryID;
    return true;
}

bool TranslationInfo::writeToXML(XML::Element& element) const
{
    // Country names may be empty, these three may not. The check comes before the element is
    // changed.
    if (ISOLanguageID.empty() || EnglishLanguageName.empty() || LocalLanguageName.empty())
        return false;
    // Fetches the first attribute anew each time, because the previous one no longer exists after
    // its deletion.
    while (const XML::Attribute* attribute = element.FirstAttribute())
        element.DeleteAttribute(attribute->Name());
    element.SetName("Translation");
    // Enough for "0x", eight hexadecimal digits and the terminator; 1031 is written as "0x407".
    char localeID[16];
    std::snprintf(localeID, sizeof localeID, "0x%x", static_cast<uint32_t>(WindowsLocaleID));
    element.SetAttribute("ISOLanguageID", ISOLanguageID.c_str());
    element.SetAttribute("ISOCountryID", ISOCountryID.c_str());
    element.SetAttribute("EnglishLanguageName", EnglishLanguageName.c_str());
    element.SetAttribute("EnglishCountryName", EnglishCountryName.c_str());
    element.SetAttribute("LocalLanguageName", LocalLanguageName.c_str());
    element.SetAttribute("LocalCountryName", LocalCountryName.c_str());
    element.SetAttribute("WindowsLocaleID", localeID);
    if (!ParentID.empty())
        element.SetAttribute("ParentID", ParentID.c_str());
    return true;
}

void TranslationInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("ID", ID);
    describer.field("ISOLanguageID", ISOLanguageID);
    describer.field("ISOCountryID", ISOCountryID);
    describer.field("EnglishLanguageName", EnglishLanguageName);
    describer.field("EnglishCountryName", EnglishCountryName);
    describer.field("ParentID", ParentID);
    describer.field("WindowsLocaleID", WindowsLocaleID);
}

}  // namespace Translation
