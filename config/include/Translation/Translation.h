#pragma once
// One loaded language: its header and its strings, with the lookup along its parent chain
// and the evaluation of one string id.

#include "Translation/StringEntry.h"
#include "Translation/TranslationInfo.h"
#include "XML/XML.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Translation
{

class LanguageEntry;
class TranslationManager;
class VariableSet;

class Translation
{
public:
    /// More string ids than this being evaluated at once in one translation give
    /// "[RECURSION ERROR #2]".
    static constexpr size_t kMaxCallDepth = 50;

    explicit Translation(TranslationManager* manager);
    /// The header takes the entry's ids, names, parent id and locale id; no strings.
    Translation(TranslationManager* manager, const LanguageEntry& entry);
    ~Translation();
    Translation(const Translation&) = delete;
    Translation& operator=(const Translation&) = delete;

    /// Reads header and strings from a "Translation" element; on failure (logged) the
    /// translation keeps what it had.
    bool loadFromXML(const XML::Element& element);
    /// Writes header and strings (the texts as read) into the element.
    bool saveToXML(XML::Element& element) const;

    /// Lookups in the own strings, then along the parent chain (a chain that comes back to a
    /// translation already on it ends there).
    bool hasString(const std::string& id) const { return findString(id) != nullptr; }
    const StringEntry* findString(const std::string& id) const;
    bool hasOwnString(const std::string& id) const { return findOwnString(id) != nullptr; }
    const StringEntry* findOwnString(const std::string& id) const;

    /// The loaded translation named by ParentID, or null.
    Translation* parentTranslation() const;

    /// Parses the text and stores it under the id (replacing an own entry); false when the
    /// text is not well formed.
    bool setString(const std::string& id, const std::string& text);
    void removeString(const std::string& id);

    /// The text of the id: this translation and its parents, then the fallback languages,
    /// else "[UDS:" + id + "]". Recursion gives "[RECURSION ERROR #1]" or "#2".
    std::string evaluateString(const std::string& id, const VariableSet& variables);
    /// The same for an entry that findString gave for the id (which saves looking it up
    /// again).
    std::string evaluateString(const std::string& id, const VariableSet& variables, const StringEntry& entry);

    TranslationManager* manager() const { return FManager; }
    const TranslationInfo& info() const { return FTranslationInfo; }
    const std::string& id() const { return FTranslationInfo.ID; }
    const std::map<std::string, std::unique_ptr<StringEntry>>& strings() const { return FStrings; }

    void describe(Log::ObjectDescriber& describer) const;

private:
    TranslationManager* FManager;
    TranslationInfo FTranslationInfo;
    std::map<std::string, std::unique_ptr<StringEntry>> FStrings;
    std::set<std::string> FCallStackIDs;
};

}  // namespace Translation
