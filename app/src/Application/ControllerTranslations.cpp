// The controller's translation manager: where the language files are found, which language is
// chosen, the global variables every text sees, and the translate call every window uses.

#include "Application/Controller.h"

#include "ErrorCodes/EResult.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "OEM/OEMData.h"
#include "Platform/Locale.h"
#include "Translation/TranslationManager.h"
#include "Utils/StringUtils.h"
#include "Utils/UnicodeCaseMaps.h"
#include "Utils/UnicodeConversion.h"

namespace Application
{
namespace
{
/// The markers a translation leaves in a text it could not complete.
bool carriesMarker(const std::string& text)
{
    return text.find("[UDS:") != std::string::npos || text.find("[UDV:") != std::string::npos ||
           text.find("[RECURSION ERROR") != std::string::npos;
}
}  // namespace

// The order is the order of preference: resources, override folder, then the debug folder if one
// is set. The list is never empty, which createTranslationManager relies on when it uses the first
// entry for the built-in English.
std::vector<std::string> Controller::translationCandidates(const std::string& folderName) const
{
    // The folder holds code (functions.lua): only install and administrator folders.
    std::vector<std::string> candidates = {FApplicationResourcePath + folderName,
                                           std::string(kOverrideFolder) + folderName};
    if (!FDebugBasePath.empty())
        candidates.push_back(FDebugBasePath + "/" + folderName);
    for (std::string& candidate : candidates)
        Files::normalizePath(candidate);
    return candidates;
}

// Builds a complete manager without touching the one in use: finds a folder, applies the OEM
// settings, then selects a language. Returns null if no folder starts up and built-in English is
// not allowed, or if no entry of the language preference can be selected.
std::unique_ptr<Translation::TranslationManager> Controller::createTranslationManager(bool allowBuiltInEnglish)
{
    OEM::Group& settings = oem();
    std::string folderName = "lng";
    if (settings.hasValue("Settings/TranslationPath"))
        folderName = settings.value("Settings/TranslationPath").getValue().asString();
    const std::vector<std::string> candidates = translationCandidates(folderName);

    std::unique_ptr<Translation::TranslationManager> manager;
    for (const std::string& candidate : candidates) {
        // A folder that cannot be queried for another reason than "not there" is tried too.
        if (!Files::isDirectory(candidate))
            continue;
        // Each folder gets a fresh manager, so a failed startup leaves no traces in the next
        // attempt. The first folder that starts up wins, and folders are not merged.
        auto started = std::make_unique<Translation::TranslationManager>(this);
        if (started->startup(candidate, false)) {
            manager = std::move(started);
            break;
        }
    }
    if (manager) {
        // Recordings only for translations that came from a folder, kept in the user's data.
        if (settings.hasValue("Settings/Translation/EnableDefinitions"))
            manager->FDefinitionEnabled = settings.value("Settings/Translation/EnableDefinitions").getValue().asBool();
        if (settings.hasValue("Settings/Translation/EnableSampling"))
            manager->FSamplingEnabled = settings.value("Settings/Translation/EnableSampling").getValue().asBool();
        manager->loadRecordFiles(Translation::TranslationManager::userDataFolder());
    } else {
        // Without permission for the built-in texts, a missing folder is reported to the caller as
        // null.
        if (!allowBuiltInEnglish)
            return nullptr;
        manager = std::make_unique<Translation::TranslationManager>(this);
        (void)manager->startup(candidates.front(), true);
    }
    if (settings.hasValue("Settings/Translation/SamplesPerString")) {
        const OEM::TypedValue& value = settings.value("Settings/Translation/SamplesPerString").getValue();
        // Only a positive 32-bit integer is accepted; another type, zero or a negative number
        // gives 0. If the setting is absent, the manager keeps its own default.
        manager->FSamplesPerString = value.kind() == OEM::vkInt32 && value.asInt32() > 0 ? value.asInt32() : 0;
    }

    std::string preference = "user,system,en,any";
    // Lowering the case lets "User, EN" match the keywords below. An entry that is none of the
    // keywords is passed to setLanguage as a language.
    if (settings.hasValue("Settings/Translation/LanguagePreference"))
        preference = Utils::unicodeToLower(settings.value("Settings/Translation/LanguagePreference").getValue().asString());
    std::vector<std::string> entries;
    Utils::split(preference, ",", " \t", entries);
    // Entries are tried from left to right and the first successful selection ends the search.
    // With "de,system,any", the system language is asked for only if "de" cannot be set.
    for (const std::string& entry : entries) {
        bool selected = false;
        if (entry == "user")
            selected = manager->selectUserDefaultLanguage();
        else if (entry == "system")
            selected = manager->selectSystemDefaultLanguage();
        else if (entry == "any")
            selected = manager->selectFirstLanguage();
        else if (!entry.empty())
            selected = manager->setLanguage(entry);
        if (selected) {
            manager->FGlobalVariables.assign("ShortAppVersion", FShortVersion);
            manager->FGlobalVariables.assign("LongAppVersion", FLongVersion);
            return manager;
        }
    }
    // No entry led to a language, so the manager is discarded even though its folder was loaded.
    return nullptr;
}

// The new manager is built before the old one is closed, so the old one is still in place when
// fatalError is called. The lines after that call need a manager and rely on fatalError not
// returning.
void Controller::loadTranslations(bool allowBuiltInEnglish)
{
    std::unique_ptr<Translation::TranslationManager> manager = createTranslationManager(allowBuiltInEnglish);
    if (!manager)
        fatalError(std::string("Could not load translations"), std::string(), noVariables());
    closeTranslations();
    FTranslationManager = std::move(manager);
    FTranslationManager->FGlobalVariables.assign("ComputerName", Platform::hostName());
    FTranslationManager->FGlobalVariables.assign("ApplicationBuildMode", getBuildModeName());
    // Listeners are told last, when the new manager is installed and its global variables are set,
    // so texts they fetch in the callback are complete.
    translationsChanged();
}

// Does nothing if no translations are loaded, so it can be called repeatedly. A failure to save
// the recordings is ignored and the manager is released all the same.
void Controller::closeTranslations()
{
    if (!FTranslationManager)
        return;
    // Writes lng.def and lng.smp only when their recording is on.
    (void)FTranslationManager->saveRecordFiles(Translation::TranslationManager::userDataFolder());
    FTranslationManager.reset();
}

std::string Controller::translateUTF8(const std::string& id, const Translation::VariableSet& variables)
{
    // Without translations the result is empty, not the ID. Callers that need a text in any case
    // ask hasString first, as alreadyRunningText does.
    if (!FTranslationManager)
        return {};
    std::string text = FTranslationManager->translate(id, variables);
    // The marker only causes a warning in the log; the text is still returned with the marker in
    // it.
    if (carriesMarker(text)) {
        KX_LOG_THIS(Log::llWarning) << "Incomplete text for " << id << ": " << text;
    }
    return text;
}

std::wstring Controller::translate(const std::string& id, const Translation::VariableSet& variables)
{
    // Goes through translateUTF8, so wide texts get the same check for markers.
    return Utils::toWide(translateUTF8(id, variables));
}

bool Controller::hasString(const std::string& id) const
{
    return FTranslationManager && FTranslationManager->hasString(id);
}

// A code without a text of its own falls back to ResultCode.Unknown, which receives the number as
// the variable Code.
std::string Controller::resultText(ErrorCodes::EResult result)
{
    const std::string id = std::string("ResultCode.") + ErrorCodes::resultName(result);
    if (hasString(id))
        return translateUTF8(id, noVariables());
    Translation::VariableSet variables;
    variables.set("Code", static_cast<int32_t>(result));
    return translateUTF8("ResultCode.Unknown", variables);
}

// The texts are thrown away; what counts is that each ID from 0 up to and including resLastResult
// passes through the manager once. It has to run after loadTranslations, because translateUTF8
// returns at once without a manager.
void Controller::registerResultCodeTexts()
{
    for (int32_t code = 0; code <= ErrorCodes::resLastResult; ++code)
        (void)translateUTF8(std::string("ResultCode.") + ErrorCodes::resultName(static_cast<ErrorCodes::EResult>(code)),
                            noVariables());
}

}  // namespace Application
