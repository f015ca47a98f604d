#pragma once
// Every visible text is looked up here by its string id: the manager loads the translation
// files of a folder, keeps one language current, resolves an id with fallbacks to the bare
// language and to English, and evaluates the text against the caller's variables and its
// global ones. Code tokens run in its Lua sandbox, where the manager is the callback
// "expand". On request it records which ids are used with which variables.
//
// Used on one thread only (the GUI thread); no locks.

#include "LUA/LUACallback.h"
#include "LUA/LUAVM.h"
#include "Translation/SampleList.h"
#include "Translation/Translation.h"
#include "Translation/TranslationDefinition.h"
#include "Translation/VariableSet.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Files
{
class File;
}

namespace Log
{
class ObjectDescriber;
}

namespace Translation
{

class LanguageEntry;
class TranslationEventHandler;

class TranslationManager : public LUA::LUACallback
{
public:
    static constexpr size_t kResultRingSize = 512;
    /// "expand" called while more code tokens than this are being evaluated gives
    /// "[Too many recursive lua calls]".
    static constexpr size_t kMaxLuaNesting = 10;
    /// Translation and record files larger than this are not read.
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;

    explicit TranslationManager(TranslationEventHandler* eventHandler);
    ~TranslationManager() override;
    TranslationManager(const TranslationManager&) = delete;
    TranslationManager& operator=(const TranslationManager&) = delete;

    /// Loads every language file ("^[a-z0-9_]+[.]lng$", any case) of the folder and runs its
    /// "functions.lua". A file that cannot be opened, parsed or whose header is unreadable is
    /// skipped; a file whose id differs from its name, a translation that fails to load or a
    /// duplicate id fails the whole start-up and leaves the manager empty. Without any file,
    /// createEnglish adds an empty "en". Selects no language.
    ///
    /// The folder runs code ("functions.lua"): pass only install or administrator folders,
    /// never the working folder.
    bool startup(const std::wstring& folder, bool createEnglish);
    bool startup(const std::string& folder, bool createEnglish);
    /// Forgets what startup built, the global variables and the Lua state's definitions; the
    /// records and the three switches stay.
    void reset();

    /// Makes the id current; "de/at" falls back to "de". Calls languageChanged every time.
    bool setLanguage(const std::string& id);
    /// The text of the id in the current language. The reference stays valid until 512
    /// further translate calls; callers copy it at once. Empty text while no language is
    /// current.
    const std::string& translate(const std::string& id, const VariableSet& variables);
    /// Whether translate would find the id rather than give the missing-string marker.
    bool hasString(const std::string& id) const;

    void getTranslationIDs(std::set<std::string>& ids) const;
    Translation* findTranslation(const std::string& id) const;
    bool hasTranslation(const std::string& id) const { return findTranslation(id) != nullptr; }
    /// The id after `after` on the fallback chain from the current language (de/at, at, en).
    std::string nextFallbackLanguage(const std::string& after) const;
    /// The next text of the result ring.
    std::string& nextResultSlot();

    /// Runs a code token: the Lua prologues of the globals and of the variables, then the
    /// code, as a one-shot function; what it returns as text.
    std::string evaluateCode(const std::string& code, const VariableSet& variables);
    /// "expand" (id): the translation of the id with the variables of the innermost code token
    /// being evaluated; empty outside a code token or without an argument.
    LUA::Value call(const std::vector<LUA::Value>& arguments) override;

    /// Adds an empty translation for the language; false (logged) when its id is loaded.
    bool addTranslation(const LanguageEntry& entry);
    bool removeTranslation(const std::string& id);
    void removeString(const std::string& id);
    bool selectEnglish();
    bool selectFirstLanguage();
    bool selectUserDefaultLanguage();
    bool selectSystemDefaultLanguage();

    /// Writes every translation as "<id with _ for />.lng" into the folder and deletes the
    /// language files there that no loaded translation produced.
    bool exportTranslations(const std::string& folder);

    // Definitions and samples.
    void recordUse(const std::string& id, const VariableSet& variables);
    void addSample(const std::string& id, const VariableSet& variables);
    size_t sampleCount(const std::string& id) const;
    const VariableSet* sampleAt(const std::string& id, size_t index) const;
    bool saveDefinitions(Files::File& file) const;
    bool loadDefinitions(Files::File& file);
    bool saveSamples(Files::File& file) const;
    bool loadSamples(Files::File& file);
    void rebuildDefinitionsAndSamples();

    /// The user's folder of "lng.def" and "lng.smp": $XDG_DATA_HOME/kestrelix, else
    /// ~/.local/share/kestrelix. The translation folder itself is read-only install data.
    static std::string userDataFolder();
    /// Loads "lng.def" and "lng.smp" of the folder when their switch is on and they exist.
    void loadRecordFiles(const std::string& folder);
    /// Writes "lng.def" and "lng.smp" into the folder (created when missing) when their
    /// switch is on, each through a temporary file renamed into place, so a failed write
    /// never leaves half a file. False when a write failed.
    bool saveRecordFiles(const std::string& folder) const;

    const std::string& currentLanguage() const { return FCurrentLanguage; }
    Translation* currentTranslation() const { return FCurrentTranslation; }
    const std::wstring& folder() const { return FFolder; }
    const TranslationDefinition& definitions() const { return FDefinitions; }
    const VariableSet* evaluationVariables() const
    {
        return FEvaluationStack.empty() ? nullptr : FEvaluationStack.back();
    }

    void describe(Log::ObjectDescriber& describer) const;

    // Set by the controller right after startup.
    bool FDefinitionEnabled = false;
    bool FSamplingEnabled = false;
    /// Most samples kept per id; 0 or less keeps all.
    int32_t FSamplesPerString = 25;
    /// Variables every evaluation can use after the caller's own.
    VariableSet FGlobalVariables;

private:
    /// The text of translate without the ring.
    std::string translateValue(const std::string& id, const VariableSet& variables);
    /// Loads one language file; false when start-up must fail.
    bool loadLanguageFile(const std::string& path, const std::string& name);
    std::string definitionsText() const;
    std::string samplesText() const;

    VariableSet FEmptyVariables;
    std::string FEmptyText;
    Translation* FCurrentTranslation = nullptr;
    std::string FCurrentLanguage;
    TranslationDefinition FDefinitions;
    std::map<std::string, std::unique_ptr<Translation>> FTranslations;
    LUA::LUAVM FLuaVM;
    std::array<std::string, kResultRingSize> FResultRing;
    uint32_t FResultCounter = 0;
    std::map<std::string, std::unique_ptr<SampleList>> FSamples;
    std::vector<const VariableSet*> FEvaluationStack;
    std::wstring FFolder;
    TranslationEventHandler* FEventHandler;
};

}  // namespace Translation
