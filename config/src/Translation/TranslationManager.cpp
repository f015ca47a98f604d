/*
 * Owns the loaded translations, tracks the current one and answers requests for translated text.
 * startup loads the Lua functions and the language files; setLanguage must then succeed before
 * translate returns anything but empty text. A request goes to the current translation and may
 * come back here for fallback languages, for Lua code, and from Lua through call, which translates
 * once more. FEvaluationStack carries the variables of running code across that last step.
 */
#include "Translation/TranslationManager.h"

#include "Files/DirectoryIterator.h"
#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "Translation/LanguageEntry.h"
#include "Translation/LanguageFunctions.h"
#include "Translation/TranslationEventHandler.h"
#include "Translation/TranslationFiles.h"
#include "Utils/Regex.h"
#include "Utils/StringUtils.h"
#include "Utils/UnicodeConversion.h"

namespace Translation
{

namespace
{

/// Pops the evaluation stack when a code token ends, also by an exception.
class EvaluationScope
{
public:
    // Stores the address of the set, so the variables must outlive the scope.
    EvaluationScope(std::vector<const VariableSet*>& stack, const VariableSet& variables) : FStack(stack)
    {
        FStack.push_back(&variables);
    }
    ~EvaluationScope() { FStack.pop_back(); }
    EvaluationScope(const EvaluationScope&) = delete;
    EvaluationScope& operator=(const EvaluationScope&) = delete;

private:
    std::vector<const VariableSet*>& FStack;
};

}  // namespace

TranslationManager::TranslationManager(TranslationEventHandler* eventHandler)
    : FEventHandler(eventHandler)
{
}

// FCurrentTranslation points into FTranslations, so it is cleared before its target is destroyed.
TranslationManager::~TranslationManager()
{
    FCurrentTranslation = nullptr;
    FTranslations.clear();
    FSamples.clear();
}

bool TranslationManager::startup(const std::string& folder, bool createEnglish)
{
    return startup(Utils::toWide(folder), createEnglish);
}

// Starts from an empty state and, on failure, returns to it. Success means that at least one
// translation exists; none has been selected yet.
bool TranslationManager::startup(const std::wstring& folder, bool createEnglish)
{
    reset();
    FFolder = folder;
    const std::string folderText = Utils::toUTF8(folder);

    Files::File functions(folderText + "/functions.lua");
    // The functions file is optional, and an error while loading it does not stop the startup.
    // "expand" is the Lua name through which scripts reach call.
    if (functions.open(false)) {
        (void)FLuaVM.loadCode(functions);
        FLuaVM.registerCallback(this, "expand");
    }

    const Utils::Regex pattern = languageFilePattern();
    for (Files::DirectoryIterator entry(folderText); !entry.atEnd(); entry.next()) {
        Utils::RegexMatch match;
        if (entry.isDirectory() || !pattern.match(entry.name(), match))
            continue;
        if (!loadLanguageFile(entry.path(), entry.name())) {
            reset();
            return false;
        }
    }

    // The built-in English is a last resort for a folder that yielded no translation.
    if (FTranslations.empty() && createEnglish)
        FTranslations.emplace("en", std::make_unique<Translation>(this, LanguageEntry("en", "English", "English")));
    if (FTranslations.empty()) {
        reset();
        return false;
    }
    if (FEventHandler)
        FEventHandler->translationsLoaded();
    return true;
}

// The result tells whether startup may go on, not whether the file was loaded. Files that cannot
// be opened, parsed or identified are logged and skipped with true; an identified file with wrong
// or conflicting content returns false and aborts the startup.
bool TranslationManager::loadLanguageFile(const std::string& path, const std::string& name)
{
    const std::string expected = languageIdOfFileName(name);
    Files::File file(path);
    if (!file.open(false)) {
        KX_LOG_THIS(Log::llError) << "Could not open " << name;
        return true;
    }
    XML::Document document;
    if (!parseXMLFile(file, kMaxFileBytes, document)) {
        KX_LOG_THIS(Log::llError) << "Could not load XML from " << name;
        return true;
    }
    const XML::Element* root = document.FirstChildElement();
    TranslationInfo info;
    if (!root || !info.readFromXML(*root)) {
        KX_LOG_THIS(Log::llError) << "Could not read translation info from " << name;
        return true;
    }
    // "de_at.lng" must describe "de/at". Export derives the file name from the id, so a mismatch
    // would make it write to a different file.
    if (info.ID != expected) {
        KX_LOG_THIS(Log::llError) << "File " << name << " contains language ID " << info.ID
                                  << " - expected " << expected;
        return false;
    }
    auto translation = std::make_unique<Translation>(this);
    if (!translation->loadFromXML(*root)) {
        KX_LOG_THIS(Log::llError) << "Could not load translation from " << name;
        return false;
    }
    // Possible where file names differ by case, since "de.lng" and "DE.lng" both stand for "de".
    if (FTranslations.count(info.ID) != 0) {
        KX_LOG_THIS(Log::llError) << "Duplicate translation ID " << info.ID;
        return false;
    }
    FTranslations.emplace(info.ID, std::move(translation));
    return true;
}

void TranslationManager::reset()
{
    FCurrentTranslation = nullptr;
    FTranslations.clear();
    FGlobalVariables.clear();
    FLuaVM.reset();
    FSamples.clear();
    // Swapping with a new string releases the slot's memory, which clear would usually keep.
    // References returned by translate must not be relied on after this.
    for (std::string& slot : FResultRing)
        std::string().swap(slot);
    FResultCounter = 0;
    FFolder.clear();
}

// Tries the id and then the part before the first "/": "de/at" falls back to "de".
// FCurrentLanguage receives the id that was found, not the one asked for. If nothing fits, the
// previous language is deselected, and the handler is told in either case.
bool TranslationManager::setLanguage(const std::string& id)
{
    std::string wanted = id;
    for (;;) {
        if (Translation* translation = findTranslation(wanted)) {
            FCurrentTranslation = translation;
            FCurrentLanguage = wanted;
            break;
        }
        const size_t slash = wanted.find('/');
        if (slash == std::string::npos) {
            FCurrentTranslation = nullptr;
            FCurrentLanguage.clear();
            break;
        }
        wanted.resize(slash);
    }
    if (FEventHandler)
        FEventHandler->languageChanged();
    return FCurrentTranslation != nullptr;
}

// Slots are reused in turn, so a result stays intact for the next kResultRingSize - 1 calls and is
// overwritten by the one after.
std::string& TranslationManager::nextResultSlot()
{
    ++FResultCounter;
    return FResultRing[FResultCounter % kResultRingSize];
}

const std::string& TranslationManager::translate(const std::string& id, const VariableSet& variables)
{
    if (!FCurrentTranslation)
        return FEmptyText;
    // Evaluated before a slot is taken, because Lua code in the string may call translate again.
    // The outer result thus gets the newest slot and lasts longest.
    std::string text = translateValue(id, variables);
    std::string& slot = nextResultSlot();
    slot = std::move(text);
    return slot;
}

// Needs a current translation. It tries that one with its parents, then the translation of the
// bare language code, then English; if all lack the string, the current translation produces the
// fallback or marker text.
std::string TranslationManager::translateValue(const std::string& id, const VariableSet& variables)
{
    Translation& current = *FCurrentTranslation;
    if (const StringEntry* entry = current.findString(id))
        return current.evaluateString(id, variables, *entry);
    const bool recording = FDefinitionEnabled || FSamplingEnabled;
    const std::string& language = current.info().ISOLanguageID;
    // True for "de/at", whose language is "de"; for plain "de" the bare lookup would find the same
    // translation again.
    if (language != FCurrentLanguage) {
        Translation* bare = findTranslation(language);
        if (bare && bare->hasString(id)) {
            // Run for the use it records on the current translation's path; the text comes from
            // the translation that has the string.
            if (recording)
                (void)current.evaluateString(id, variables);
            return bare->evaluateString(id, variables);
        }
    }
    if (language == "en")
        return current.evaluateString(id, variables);
    Translation* english = findTranslation("en");
    if (english && english->hasString(id)) {
        if (recording)
            (void)current.evaluateString(id, variables);
        return english->evaluateString(id, variables);
    }
    return current.evaluateString(id, variables);
}

// Follows the lookup order of translateValue, so both must be changed together.
bool TranslationManager::hasString(const std::string& id) const
{
    if (!FCurrentTranslation)
        return false;
    if (FCurrentTranslation->hasString(id))
        return true;
    const std::string& language = FCurrentTranslation->info().ISOLanguageID;
    if (language != FCurrentLanguage) {
        const Translation* bare = findTranslation(language);
        if (bare && bare->hasString(id))
            return true;
    }
    if (language == "en")
        return false;
    const Translation* english = findTranslation("en");
    return english && english->hasString(id);
}

void TranslationManager::getTranslationIDs(std::set<std::string>& ids) const
{
    ids.clear();
    for (const auto& entry : FTranslations)
        ids.insert(entry.first);
}

Translation* TranslationManager::findTranslation(const std::string& id) const
{
    const auto found = FTranslations.find(id);
    return found != FTranslations.end() ? found->second.get() : nullptr;
}

// Walks the chain from the current language until it meets after and returns the following step,
// or empty text if after is not on the chain. With "de" current, "de" leads to "en" and "en" to
// the empty end; an empty after asks for the start.
std::string TranslationManager::nextFallbackLanguage(const std::string& after) const
{
    if (after.empty())
        return FCurrentLanguage;
    std::string r = FCurrentLanguage;
    while (!r.empty()) {
        const bool equal = r == after;
        const size_t separator = r.find_first_of("/_");
        if (separator != std::string::npos)
            r = r.substr(separator + 1);
        else
            r = r == "en" ? std::string() : std::string("en");
        if (equal)
            return r;
    }
    return std::string();
}

// The chunk sets up the global variables, then the caller's, and ends with the code itself. The
// status of the run is ignored, so the text is whatever the VM put into result.
std::string TranslationManager::evaluateCode(const std::string& code, const VariableSet& variables)
{
    std::string chunk;
    FGlobalVariables.appendLuaPrologue(chunk);
    variables.appendLuaPrologue(chunk);
    chunk += code;
    chunk += '\n';
    std::string result;
    // Must be in place before the chunk runs, because "expand" takes its variables from the top of
    // this stack.
    EvaluationScope scope(FEvaluationStack, variables);
    (void)FLuaVM.oneShotFunction(chunk, result);
    return result;
}

// Translates the id in the first argument with the variables of the innermost running code;
// further arguments are ignored. Outside of evaluateCode there are no such variables, so the
// answer is empty.
LUA::Value TranslationManager::call(const std::vector<LUA::Value>& arguments)
{
    if (FEvaluationStack.empty() || arguments.empty())
        return LUA::Value::text(std::string());
    // Ends strings whose code keeps expanding strings with code, before the native stack is
    // exhausted.
    if (FEvaluationStack.size() > kMaxLuaNesting)
        return LUA::Value::text("[Too many recursive lua calls]");
    return LUA::Value::text(translate(arguments.front().FString, *FEvaluationStack.back()));
}

bool TranslationManager::addTranslation(const LanguageEntry& entry)
{
    if (FTranslations.count(entry.ID) != 0) {
        KX_LOG_THIS(Log::llError) << "Translation ID " << entry.ID << " already exists";
        return false;
    }
    FTranslations.emplace(entry.ID, std::make_unique<Translation>(this, entry));
    return true;
}

bool TranslationManager::removeTranslation(const std::string& id)
{
    const auto found = FTranslations.find(id);
    if (found == FTranslations.end())
        return false;
    // Compared before the erase, which destroys the object. If English itself was removed,
    // selectEnglish fails and no language remains selected.
    const bool wasCurrent = found->second.get() == FCurrentTranslation;
    FTranslations.erase(found);
    if (wasCurrent) {
        FCurrentTranslation = nullptr;
        selectEnglish();
    }
    return true;
}

// Removes the id everywhere at once: its definition, its samples and its text in each loaded
// translation.
void TranslationManager::removeString(const std::string& id)
{
    FDefinitions.remove(id);
    FSamples.erase(id);
    for (auto& entry : FTranslations)
        entry.second->removeString(id);
}

bool TranslationManager::selectEnglish()
{
    return setLanguage("en");
}

bool TranslationManager::selectFirstLanguage()
{
    if (FTranslations.empty())
        return false;
    return setLanguage(FTranslations.begin()->first);
}

// The user's language is reduced like any other id, so a regional setting can select the plain
// language. False means neither was loaded.
bool TranslationManager::selectUserDefaultLanguage()
{
    return setLanguage(getUserDefaultLanguage());
}

bool TranslationManager::selectSystemDefaultLanguage()
{
    return setLanguage(getSystemDefaultLanguage());
}

void TranslationManager::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FDefinitionEnabled", FDefinitionEnabled);
    describer.field("FSamplingEnabled", FSamplingEnabled);
    describer.field("FSamplesPerString", FSamplesPerString);
    describer.field("FGlobalVariables", FGlobalVariables);
    describer.field("FCurrentTranslation", FCurrentTranslation);
    describer.field("FCurrentLanguage", FCurrentLanguage);
}

}  // namespace Translation
