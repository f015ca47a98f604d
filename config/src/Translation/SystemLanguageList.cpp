#include "Translation/SystemLanguageList.h"

#include "SystemLocales.h"

#include <map>
#include <utility>

namespace Translation
{
namespace
{
/// Linux has no language groups: every locale sits in this one.
constexpr int32_t kGroupNumber = 1;
const char* const kGroupName = "All languages";
/// The invariant locale is no language.
const char* const kInvariantLanguage = "iv";
}  // namespace

SystemLanguageList::SystemLanguageList() { build(systemLocales()); }

SystemLanguageList::SystemLanguageList(std::vector<std::unique_ptr<LanguageEntry>> locales)
{
    build(std::move(locales));
}

SystemLanguageList::~SystemLanguageList() = default;

void SystemLanguageList::build(std::vector<std::unique_ptr<LanguageEntry>> locales)
{
    FGroups.push_back(std::make_unique<LanguageGroup>(kGroupNumber, kGroupName));
    LanguageGroup& group = *FGroups.back();

    // By ID, in byte order; a later locale with the same ID replaces the earlier one.
    std::map<std::string, std::unique_ptr<LanguageEntry>> collected;
    for (std::unique_ptr<LanguageEntry>& locale : locales)
        if (!locale->ID.empty() && locale->ISOLanguageID != kInvariantLanguage)
            collected[locale->ID] = std::move(locale);

    for (auto it = collected.begin(); it != collected.end();) {
        const std::string language = it->second->ISOLanguageID;
        const auto next = std::next(it);
        LanguageEntry* neutral = nullptr;
        if (next != collected.end() && next->second->ISOLanguageID == language) {
            FEntries.push_back(std::make_unique<LanguageEntry>(language, it->second->EnglishLanguageName,
                                                               it->second->LocalLanguageName));
            neutral = FEntries.back().get();
            group.Entries[neutral->ID] = neutral;
        }
        // The current locale and, with a neutral entry, every following one of its language.
        do {
            LanguageEntry* locale = it->second.get();
            locale->Group = &group;
            if (neutral) {
                locale->Parent = neutral;
                locale->ParentID = neutral->ID;
                neutral->Children[locale->ID] = locale;
            } else {
                group.Entries[locale->ID] = locale;
            }
            FEntries.push_back(std::move(it->second));
            ++it;
        } while (neutral && it != collected.end() && it->second->ISOLanguageID == language);
    }
}

int32_t SystemLanguageList::findEntry(const std::string& id) const
{
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i]->ID == id)
            return static_cast<int32_t>(i);
    return -1;
}

}  // namespace Translation
