#pragma once
// The header of one translation file: which language it is and which one it falls back to.

#include "XML/XML.h"

#include <cstdint>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Translation
{

struct TranslationInfo
{
    /// ISOLanguageID, then "/" and ISOCountryID when that is not empty ("de", "de/at").
    std::string ID;
    std::string ISOLanguageID;  ///< lower case
    std::string ISOCountryID;   ///< lower case, may be empty
    std::string EnglishLanguageName;
    std::string EnglishCountryName;
    std::string LocalLanguageName;
    std::string LocalCountryName;
    /// The translation that supplies strings this one lacks; by default the bare language of
    /// a country translation.
    std::string ParentID;
    int32_t WindowsLocaleID = 0;

    /// Fills the header from a "Translation" element; false (with a log line) when the name,
    /// a required attribute or the locale id is wrong. Fields read before a failure keep
    /// their new values.
    bool readFromXML(const XML::Element& element);
    /// Turns the element into a "Translation" element that carries the header; false when the
    /// language code or one of the two language names is empty.
    bool writeToXML(XML::Element& element) const;

    void describe(Log::ObjectDescriber& describer) const;
};

/// Copies the attribute's value into value; without the attribute logs a warning
/// ("<element> node without <name> attribute") and answers false.
bool getTranslationAttribute(const XML::Element& element, const char* name, std::string& value);

}  // namespace Translation
