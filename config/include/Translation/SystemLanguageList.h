#pragma once
// Every language the system knows, as language entries: on Linux, wxWidgets' table of
// languages. All locales sit in one group, "1"; a language with more than one locale gets a
// neutral entry (its ISO language id alone) that parents them. The entries run in ID order
// (ascending bytes), each neutral entry right before its locales. Entries of the table without
// a country are languages, not locales, and are not listed themselves.

#include "Translation/LanguageEntry.h"
#include "Translation/LanguageGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Translation
{

class SystemLanguageList
{
public:
    /// The system's list.
    SystemLanguageList();
    /// The list built from the given locale entries, as if the system had enumerated them in
    /// this order (a later entry with the same ID replaces an earlier one).
    explicit SystemLanguageList(std::vector<std::unique_ptr<LanguageEntry>> locales);
    ~SystemLanguageList();
    SystemLanguageList(const SystemLanguageList&) = delete;
    SystemLanguageList& operator=(const SystemLanguageList&) = delete;

    /// The index of the first entry whose ID equals the text, or -1.
    [[nodiscard]] int32_t findEntry(const std::string& id) const;

    [[nodiscard]] const std::vector<std::unique_ptr<LanguageGroup>>& groups() const { return FGroups; }
    [[nodiscard]] const std::vector<std::unique_ptr<LanguageEntry>>& entries() const { return FEntries; }

private:
    void build(std::vector<std::unique_ptr<LanguageEntry>> locales);

    std::vector<std::unique_ptr<LanguageGroup>> FGroups;
    std::vector<std::unique_ptr<LanguageEntry>> FEntries;
};

}  // namespace Translation
