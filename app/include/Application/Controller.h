#pragma once
// The base layer of Kestrelix's one controller object: it takes over the log, finds the
// program's paths and version, loads the OEM tree and the user values, starts the translations,
// resolves the user's folders and configures the debug log, all inside its constructor; any
// failure ends the process with exit code 1. It also owns the path variables, the search
// folders, the single-instance guard and the listeners of its notifications.
//
// The chain is Application::Controller, Application::GUIController, QMApp::QMBaseController,
// KXController; exactly one exists in the process and everything reaches it through
// Controller::instance(). All of it runs on the GUI thread; only the log sinks serve every
// thread.
//
// The single-instance check runs at the end of construction, before the debug log is opened,
// so that a second start never replaces the log file of the instance that runs.
//
// Paths end in "/". The OEM file and the translation folder are looked up only in the install
// folders (resource and program folder), the administrator's folder /etc/kestrelix and the
// developer's DebugBasePath, never in the start-up folder: the program may run as root.

#include "ErrorCodes/EResult.h"
#include "Translation/TranslationEventHandler.h"
#include "Translation/VariableSet.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Configuration
{
class Group;
}

namespace Log
{
class LogDispatcher;
class LogDispatcherFile;
class LogDispatcherHold;
class LogDispatcherMultiplex;
class ObjectDescriber;
}  // namespace Log

namespace OEM
{
class Group;
class OEMData;
class OEMError;
}  // namespace OEM

namespace Translation
{
class TranslationManager;
}

namespace Application
{

class ControllerEventHandler;
class ControllerSingleInstance;

class Controller : public Translation::TranslationEventHandler
{
public:
    /// The folder searched for the OEM file and translations after the install folders.
    static constexpr const char* kOverrideFolder = "/etc/kestrelix/";

    /// Where the program's data and the programs it starts (Tessary) lie, each ending in "/".
    struct InstallFolders
    {
        std::string FResources;
        std::string FHelpers;
    };
    /// For a program in programFolder: an installed program has its data in the folder
    /// dataFromProgram leads to from its own (share/kestrelix beside bin/) and its helper
    /// programs where helpersFromProgram leads (libexec/kestrelix); a program without such a
    /// data folder (run from its build tree) has both beside itself.
    [[nodiscard]] static InstallFolders findInstallFolders(const std::string& programFolder,
                                                           const std::string& dataFromProgram,
                                                           const std::string& helpersFromProgram);

    /// Runs the start-up steps; returns only when all succeeded (else exit code 1).
    Controller();
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    [[nodiscard]] static Controller* instance();
    [[nodiscard]] static bool hasInstance();
    /// The program-wide empty variable set, for texts without variables of their own.
    [[nodiscard]] static const Translation::VariableSet& noVariables();
    /// "Missing OEM value " and the path the error names: the message with which a missing
    /// OEM value escaping start-up, a window's construction or a tick ends the program.
    [[nodiscard]] static std::string missingOEMValueMessage(const OEM::OEMError& error);

    // Translation::TranslationEventHandler: both run translationsChanged.
    void translationsLoaded() override;
    void languageChanged() override;

    virtual void initialize();
    /// Logs the message at level error, writes it to standard error and ends the process with
    /// exit code 1. The GUI layer shows a message box first.
    [[noreturn]] virtual void fatalError(const std::wstring& message, const std::string& key,
                                         const Translation::VariableSet& variables);
    [[noreturn]] virtual void fatalError(const std::string& message, const std::string& key,
                                         const Translation::VariableSet& variables);
    /// Log lines show the controller's type name only.
    virtual void describe(Log::ObjectDescriber& describer) const;
    virtual void oemLoaded();
    virtual void translationsChanged();
    virtual void configurationLoaded();
    virtual void notifyText(const std::string& text);
    virtual void handleKeySequence(const std::string& name);
    virtual void handleSignalFromSecondaryInstance();
    virtual void logSystemInfo();
    virtual bool isSingleInstanceAllowed();
    /// Tells the user of a second start that Kestrelix runs elsewhere (text, translated); the
    /// base layer has written it to standard error already and shows nothing.
    virtual void showAlreadyRunning(const std::string& text);

    // Paths (each ends in "/" except the file names).
    [[nodiscard]] const std::string& getDebugBasePath() const { return FDebugBasePath; }
    [[nodiscard]] const std::string& getApplicationExecutablePath() const { return FApplicationExecutablePath; }
    [[nodiscard]] const std::string& getApplicationRootPath() const { return FApplicationRootPath; }
    [[nodiscard]] const std::string& getApplicationResourcePath() const { return FApplicationResourcePath; }
    /// The folder of the programs this one starts (Tessary).
    [[nodiscard]] const std::string& getHelperProgramPath() const { return FHelperProgramPath; }
    [[nodiscard]] const std::string& getExecutableName() const { return FExecutableName; }
    [[nodiscard]] const std::string& getStartupPath() const { return FStartupPath; }
    [[nodiscard]] const std::string& getAppUserDataPath() const { return FAppUserDataPath; }
    [[nodiscard]] const std::string& getUserDataPath() const { return FUserDataPath; }
    [[nodiscard]] const std::string& getUserHomePath() const { return FUserHomePath; }
    [[nodiscard]] const std::string& getShortVersion() const { return FShortVersion; }
    [[nodiscard]] const std::string& getLongVersion() const { return FLongVersion; }
    [[nodiscard]] uint64_t getOSVersion() const { return FOSVersion; }
    /// The full path of the program file.
    [[nodiscard]] std::string getExecutablePathName() const;
    /// Replaces %APPEXEPATH% and the other path variables (case matters); unknown names and
    /// variables whose path is empty stay as written.
    [[nodiscard]] std::string expandPathVariables(const std::string& text) const;
    /// The first search folder holding the name as a file (a folder); empty when none does.
    [[nodiscard]] std::wstring findFile(const std::string& name) const;
    [[nodiscard]] std::wstring findFolder(const std::string& name) const;
    [[nodiscard]] const std::vector<std::wstring>& getSearchFolders() const { return FSearchFolders; }
    /// Appends a folder to the search folders; an empty path or one already listed is not
    /// appended.
    void addSearchFolder(const std::string& folder);

    // Start-up steps.
    bool initializeSystemInfo();
    bool determineUserHomePath();
    bool determineAppDataPath();

    // The OEM tree and the user values.
    [[nodiscard]] std::unique_ptr<OEM::OEMData> loadOEMConfiguration();
    void reloadOEMConfiguration();
    [[nodiscard]] std::unique_ptr<Configuration::Group> loadConfiguration();
    void reloadConfiguration();
    void closeConfiguration();
    void saveConfiguration();
    [[nodiscard]] bool hasConfiguration() const { return FConfiguration != nullptr; }
    /// The OEM tree's root; the OEM data exists from construction on. Read only: the tree is
    /// handed out unconst so that a missing value's error names its whole path.
    [[nodiscard]] OEM::Group& oem() const;
    [[nodiscard]] bool hasOEM() const { return FOEMData != nullptr; }
    /// The user values, or null when no store could be opened.
    [[nodiscard]] Configuration::Group* getConfiguration() const { return FConfiguration.get(); }
    /// A user value of the type, or the OEM default "DefaultConfig/" + path of the matching
    /// type, exists.
    [[nodiscard]] bool hasConfigInt(const std::string& path) const;
    [[nodiscard]] bool hasConfigString(const std::string& path) const;
    [[nodiscard]] bool hasConfigFloat(const std::string& path) const;
    /// The user value of the type, else the OEM default of the matching type, else the
    /// caller's default.
    [[nodiscard]] int32_t getConfigInt(const std::string& path, int32_t defaultValue) const;
    [[nodiscard]] std::string getConfigString(const std::string& path, const std::string& defaultValue) const;
    [[nodiscard]] float getConfigFloat(const std::string& path, float defaultValue) const;

    // Translations.
    void loadTranslations(bool allowBuiltInEnglish);
    [[nodiscard]] std::unique_ptr<Translation::TranslationManager> createTranslationManager(bool allowBuiltInEnglish);
    void closeTranslations();
    [[nodiscard]] Translation::TranslationManager* getTranslationManager() const { return FTranslationManager.get(); }
    /// The text of a string id with the variables, UTF-8. A text that still carries a
    /// missing-string, missing-variable or recursion marker is logged as a warning.
    [[nodiscard]] std::string translateUTF8(const std::string& id, const Translation::VariableSet& variables);
    /// The same as UTF-16 text, the form the windows use.
    [[nodiscard]] std::wstring translate(const std::string& id, const Translation::VariableSet& variables);
    /// Whether the current translation (or its fallbacks) has the id.
    [[nodiscard]] bool hasString(const std::string& id) const;
    /// Translates "ResultCode." + the name of each result code, so recordings see the ids.
    void registerResultCodeTexts();
    /// A result code in words, for any message that says why something stopped or failed:
    /// "ResultCode." + its name ("ResultCode.resOutOfSpace"), else "ResultCode.Unknown" with
    /// the variable Code. Never the code's internal name.
    [[nodiscard]] std::string resultText(ErrorCodes::EResult result);
    [[nodiscard]] static const char* getBuildModeName() { return "Release"; }

    /// How long a second start waits for the running instance to take its signal.
    static constexpr int kInstanceAnswerWaitMS = 5000;

    // Log, single instance, listeners.
    /// A second start wakes the first instance (which raises its window) and ends with 0; when
    /// the first does not answer within kInstanceAnswerWaitMS, initialize() tells the user.
    /// A second start says on standard error that Kestrelix already runs; when the first shows
    /// its windows on another display (or its display is not known), initialize() also tells
    /// the user there where it runs (showAlreadyRunning) before the process ends with 0.
    void initSingleInstance();
    void pollSingleInstance();
    void releaseSingleInstance();
    [[nodiscard]] bool isDebugLogEnabled() const;
    [[nodiscard]] std::string getDebugLogFile() const;
    void setDebugLogEnabled(bool enabled);
    void setDebugLogFile(const std::string& path);
    void updateDebugLog();
    /// The open debug-log sink, or null while lines are held in memory.
    [[nodiscard]] const std::shared_ptr<Log::LogDispatcherFile>& getDebugLogSink() const { return FFileSink; }
    [[nodiscard]] const std::shared_ptr<Log::LogDispatcherHold>& getHoldSink() const { return FHoldSink; }
    void addListener(ControllerEventHandler* listener);
    void removeListener(ControllerEventHandler* listener);
    using ListenerOperation = void (ControllerEventHandler::*)();
    using ListenerTextOperation = void (ControllerEventHandler::*)(const std::string&);
    void notifyListeners(ListenerOperation operation);
    void notifyListenersText(ListenerTextOperation operation, const std::string& text);
    /// Calls periodicUpdate of every listener.
    void runIdleCallbacks();

protected:
    std::string FDebugBasePath;
    std::string FApplicationExecutablePath;
    std::string FApplicationRootPath;
    std::string FApplicationResourcePath;
    std::string FHelperProgramPath;
    std::string FExecutableName;
    std::string FStartupPath;
    std::string FAppUserDataPath;
    std::string FUserDataPath;
    std::string FUserHomePath;
    std::string FOEMFileName;

    std::unique_ptr<ControllerSingleInstance> FSingleInstance;
    /// Another instance holds the guard but did not take this start's signal in time: the
    /// start-up says so (initialize) instead of ending silently.
    bool FFirstInstanceSilent = false;
    /// Another instance answered from another display (or one not known): what initialize()
    /// tells the user before the process ends; empty otherwise.
    std::string FRunningElsewhere;
    std::unique_ptr<OEM::OEMData> FOEMData;
    std::unique_ptr<Configuration::Group> FConfiguration;
    std::unique_ptr<Translation::TranslationManager> FTranslationManager;
    std::vector<std::wstring> FSearchFolders;
    std::string FShortVersion;
    std::string FLongVersion;
    int32_t FNotificationDepth = 0;
    uint64_t FOSVersion = 0;
    std::set<ControllerEventHandler*> FListeners;
    std::set<ControllerEventHandler*> FPendingAdditions;
    std::set<ControllerEventHandler*> FPendingRemovals;
    std::shared_ptr<Log::LogDispatcher> FPreviousDispatcher;
    std::shared_ptr<Log::LogDispatcherHold> FHoldSink;
    std::shared_ptr<Log::LogDispatcherFile> FFileSink;
    std::shared_ptr<Log::LogDispatcherMultiplex> FMultiplexSink;

private:
    void runStartup();
    template <class Visit>
    void forEachListener(Visit&& visit);
    [[nodiscard]] std::vector<std::string> oemCandidates() const;
    [[nodiscard]] std::vector<std::string> translationCandidates(const std::string& folderName) const;
};

}  // namespace Application
