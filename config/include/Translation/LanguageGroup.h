#pragma once
// A group of languages of the system language list, with its top-level entries.

#include <cstdint>
#include <map>
#include <string>

namespace Translation
{

class LanguageEntry;

class LanguageGroup
{
public:
    LanguageGroup(int32_t number, const std::string& name);

    /// The group number as decimal text.
    std::string ID;
    int32_t Number = 0;
    std::string Name;
    /// The neutral entries and the locales without one, by ID (owned by the list).
    std::map<std::string, LanguageEntry*> Entries;
};

}  // namespace Translation
