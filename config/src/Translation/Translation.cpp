/*
 * Holds the strings of one language as parsed tokens and evaluates them by id. Loading and
 * setString tokenize each text and keep the source beside the token, so that saving writes back
 * what was read. Evaluation looks for the id here and along the ParentID chain, then hands over to
 * the manager's fallback languages, and finally returns a visible "[UDS:id]" marker. FCallStackIDs
 * holds the ids this translation is evaluating at the moment and stops strings that refer to
 * themselves.
 */
#include "Translation/Translation.h"

#include "Log/Log.h"
#include "Translation/LanguageEntry.h"
#include "Translation/TranslationManager.h"
#include "Translation/VariableSet.h"

#include <vector>

namespace Translation
{

namespace
{

// The first text replaces a string that refers back to an id still being evaluated, the second one
// a chain of references that has grown too deep.
const std::string kRecursionError1 = "[RECURSION ERROR #1]";
const std::string kRecursionError2 = "[RECURSION ERROR #2]";

/// Removes the id from the call stack when the evaluation ends, also by an exception.
class CallStackEntry
{
public:
    // The id must not be on the stack yet. Otherwise insert would return the outer entry's
    // position, and this destructor would remove the id while the outer evaluation still runs. Set
    // iterators stay valid while nested entries come and go.
    CallStackEntry(std::set<std::string>& stack, const std::string& id)
        : FStack(stack), FPosition(stack.insert(id).first)
    {
    }
    ~CallStackEntry() { FStack.erase(FPosition); }
    CallStackEntry(const CallStackEntry&) = delete;
    CallStackEntry& operator=(const CallStackEntry&) = delete;

private:
    std::set<std::string>& FStack;
    std::set<std::string>::iterator FPosition;
};

}  // namespace

Translation::Translation(TranslationManager* manager) : FManager(manager) {}

Translation::Translation(TranslationManager* manager, const LanguageEntry& entry) : FManager(manager)
{
    FTranslationInfo.ID = entry.ID;
    FTranslationInfo.ISOLanguageID = entry.ISOLanguageID;
    FTranslationInfo.ISOCountryID = entry.ISOCountryID;
    FTranslationInfo.EnglishLanguageName = entry.EnglishLanguageName;
    FTranslationInfo.EnglishCountryName = entry.EnglishCountryName;
    FTranslationInfo.LocalLanguageName = entry.LocalLanguageName;
    FTranslationInfo.LocalCountryName = entry.LocalCountryName;
    FTranslationInfo.ParentID = entry.ParentID;
    FTranslationInfo.WindowsLocaleID = entry.WindowsLocaleID;
}

Translation::~Translation() = default;

// Builds everything in local variables and stores it at the very end, so a failed load leaves the
// previous info and strings in place. A single bad string rejects the whole translation.
bool Translation::loadFromXML(const XML::Element& element)
{
    TranslationInfo info;
    if (!info.readFromXML(element)) {
        KX_LOG_THIS(Log::llError) << "Could not load language XML";
        return false;
    }
    const XML::Element* strings = element.FirstChildElement("Strings");
    if (!strings) {
        KX_LOG_THIS(Log::llError) << "Translation " << info.ID << " contains no strings";
        return false;
    }
    std::map<std::string, std::unique_ptr<StringEntry>> entries;
    for (const XML::Element* string = strings->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String")) {
        const char* id = string->Attribute("ID");
        if (!id) {
            KX_LOG_THIS(Log::llError) << "String without ID in translation " << info.ID;
            return false;
        }
        const char* value = string->Attribute("Value");
        if (!value) {
            KX_LOG_THIS(Log::llError) << "String " << id << " without Value in translation " << info.ID;
            return false;
        }
        if (entries.count(id) != 0) {
            KX_LOG_THIS(Log::llError) << "Duplicate string ID " << id << " in " << info.ID;
            return false;
        }
        // The token keeps this translation as its owner, so the object must stay at its address
        // while its strings exist.
        std::unique_ptr<Token> token = tokenize(this, value);
        if (!token)
            return false;
        auto entry = std::make_unique<StringEntry>();
        entry->FTranslation = this;
        entry->FID = id;
        entry->FToken = std::move(token);
        // The source text is kept because saveToXML writes it; tokens are not turned back into
        // text.
        entry->FText = value;
        entries.emplace(id, std::move(entry));
    }
    if (strings->NextSiblingElement("Strings")) {
        KX_LOG_THIS(Log::llError) << "Translation " << info.ID << " contains multiple Strings sections";
        return false;
    }
    FTranslationInfo = std::move(info);
    FStrings = std::move(entries);
    return true;
}

// The element loses its children before the info is checked, so on false it is left without them.
// Strings are written in the order of their ids.
bool Translation::saveToXML(XML::Element& element) const
{
    element.DeleteChildren();
    if (!FTranslationInfo.writeToXML(element))
        return false;
    XML::Element* strings = element.InsertNewChildElement("Strings");
    for (const auto& [id, entry] : FStrings) {
        XML::Element* string = strings->InsertNewChildElement("String");
        string->SetAttribute("ID", id.c_str());
        string->SetAttribute("Value", entry->FText.c_str());
    }
    return true;
}

const StringEntry* Translation::findOwnString(const std::string& id) const
{
    const auto found = FStrings.find(id);
    return found != FStrings.end() ? found->second.get() : nullptr;
}

// Own strings come first, then those of the nearest parent and so on. For "de/at" with parent
// "de", a string in both is taken from "de/at".
const StringEntry* Translation::findString(const std::string& id) const
{
    if (const StringEntry* own = findOwnString(id))
        return own;
    // A ParentID chain may come back to a translation already on it; it ends there.
    std::vector<const Translation*> visited{this};
    for (const Translation* parent = parentTranslation(); parent; parent = parent->parentTranslation()) {
        for (const Translation* seen : visited)
            if (seen == parent)
                return nullptr;
        // Asks for the parent's own strings, not findString, so that the chain is walked in this
        // one loop with one visited list.
        if (const StringEntry* entry = parent->findOwnString(id))
            return entry;
        visited.push_back(parent);
    }
    return nullptr;
}

// Looked up by id on each call instead of being stored, so removing the parent from the manager
// leaves no dangling pointer here.
Translation* Translation::parentTranslation() const
{
    if (FTranslationInfo.ParentID.empty() || !FManager)
        return nullptr;
    return FManager->findTranslation(FTranslationInfo.ParentID);
}

// Text that cannot be tokenized returns false and leaves an existing string untouched. Success
// replaces the old entry, which invalidates pointers to it obtained from findString.
bool Translation::setString(const std::string& id, const std::string& text)
{
    std::unique_ptr<Token> token = tokenize(this, text);
    if (!token)
        return false;
    auto entry = std::make_unique<StringEntry>();
    entry->FTranslation = this;
    entry->FID = id;
    entry->FToken = std::move(token);
    entry->FText = text;
    FStrings.insert_or_assign(id, std::move(entry));
    return true;
}

void Translation::removeString(const std::string& id)
{
    FStrings.erase(id);
}

// Used when the caller has no entry at hand. A string found here or in a parent goes to the
// overload below; for the rest, another language gets its turn.
std::string Translation::evaluateString(const std::string& id, const VariableSet& variables)
{
    if (const StringEntry* entry = findString(id))
        return evaluateString(id, variables, *entry);
    if (FCallStackIDs.count(id) != 0)
        return kRecursionError1;
    if (FCallStackIDs.size() > kMaxCallDepth)
        return kRecursionError2;
    FManager->recordUse(id, variables);
    // The manager's chain starts at its current language. With "de" current and "en" loaded, a
    // string missing in "de" is passed to "en"; if it is missing there too, the next language is
    // empty and the marker is returned. The fallback translation continues the chain itself, hence
    // the return without checking its result.
    for (std::string language = FTranslationInfo.ID; !language.empty();) {
        language = FManager->nextFallbackLanguage(language);
        if (Translation* fallback = FManager->findTranslation(language))
            return fallback->evaluateString(id, variables);
    }
    return "[UDS:" + id + "]";
}

// The entry may belong to a parent. Its tokens then resolve nested "$[id]" references from that
// parent, while the call stack used here is this translation's own.
std::string Translation::evaluateString(const std::string& id, const VariableSet& variables,
                                        const StringEntry& entry)
{
    if (!FCallStackIDs.empty()) {
        if (FCallStackIDs.count(id) != 0)
            return kRecursionError1;
        if (FCallStackIDs.size() > kMaxCallDepth)
            return kRecursionError2;
    }
    // Recorded after the recursion checks, so a refused reference does not count as a use.
    FManager->recordUse(id, variables);
    // A literal cannot refer to anything, so it needs no place on the call stack.
    if (const std::string* literal = entry.FToken->literalText())
        return *literal;
    // Must follow the count check above, since CallStackEntry relies on the id being new.
    CallStackEntry onStack(FCallStackIDs, id);
    return entry.FToken->evaluate(variables);
}

void Translation::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FTranslationInfo", FTranslationInfo);
    describer.field("FCallStackIDs", FCallStackIDs);
}

}  // namespace Translation
