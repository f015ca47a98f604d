/*
 * Brings the program up in a fixed order and takes it down again. Construction reroutes the log,
 * then finds the install folders, reads the OEM tree, the user values and the translations,
 * settles the home and data folders and takes the single-instance guard. Later steps use what
 * earlier ones stored, so their order matters. A start that meets a running instance still
 * finishes construction, and initialize() then reports it and ends the process. The remaining
 * methods answer from the stored folders: they expand path variables and look names up in the
 * search folders.
 */
#include "Application/Controller.h"

#include "Application/ControllerSingleInstance.h"
#include "Configuration/Group.h"
#include "Files/Paths.h"
#include "Log/GlobalDispatcher.h"
#include "Log/Log.h"
#include "Log/LogDispatcherFile.h"
#include "Log/LogDispatcherHold.h"
#include "Log/LogDispatcherMultiplex.h"
#include "OEM/OEMData.h"
#include "OEM/OEMError.h"
#include "Platform/DelegatedUser.h"
#include "Platform/Errno.h"
#include "Platform/FileSystem.h"
#include "Platform/SystemInfo.h"
#include "Translation/TranslationManager.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#ifndef KX_VERSION_SHORT
#define KX_VERSION_SHORT ""
#define KX_VERSION_LONG ""
#endif
// The installed layout, relative to the program's folder (fixed when the build is configured).
#ifndef KX_DATA_FROM_PROGRAM
#define KX_DATA_FROM_PROGRAM "../share/kestrelix"
// The guard above tests only the data path, so a build that sets that one has to set this one as
// well.
#define KX_HELPERS_FROM_PROGRAM "../libexec/kestrelix"
#endif

namespace Application
{
namespace
{
Controller* gController = nullptr;

/// The path with a trailing "/".
std::string withSlash(std::string path)
{
    // "/opt/app" becomes "/opt/app/" and "/" stays as it is; an empty path becomes "/", the root,
    // so callers rule out empty input where that matters.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}
}  // namespace

Controller::Controller()
{
    // Set before the start-up steps run, so code they call can already use instance(), though the
    // object is still under construction then.
    gController = this;

    // The log is taken over before anything logs: lines collect in the hold sink until the
    // debug-log setting is known.
    FPreviousDispatcher = Log::globalDispatcher();
    // The multiplexer stays the one global dispatcher while sinks are added behind it.
    FMultiplexSink = std::make_shared<Log::LogDispatcherMultiplex>();
    Log::setGlobalDispatcher(FMultiplexSink);
    FHoldSink = std::make_shared<Log::LogDispatcherHold>();
    FMultiplexSink->add(FHoldSink);

    // Needed before runStartup(), because oemCandidates() appends this name to each folder it
    // lists.
    FOEMFileName = "Kestrelix.OEM";
    try {
        runStartup();
    } catch (const OEM::OEMError& error) {
        // The shipped OEM data holds every required key; one that is missing ends start-up
        // in order rather than through std::terminate.
        Controller::fatalError(missingOEMValueMessage(error), std::string(), noVariables());
    }
}

void Controller::runStartup()
{
    // While this constructor runs the derived layers do not exist: the calls below reach this
    // layer's own fatalError, which shows no message box.
    if (!initializeSystemInfo())
        Controller::fatalError(std::string("Could not read system information"), std::string(), noVariables());
    // The OEM tree is sought in the folders found just above, and it names both the store of the
    // user values and the data folder, so it comes before those steps.
    reloadOEMConfiguration();
    reloadConfiguration();
    loadTranslations(true);
    if (!determineUserHomePath())
        Controller::fatalError(std::string("Could not determine user home path"), std::string(), noVariables());
    // Builds on FUserHomePath when the environment names no data folder, hence after the home
    // step.
    if (!determineAppDataPath())
        Controller::fatalError(std::string("Could not determine local app data path"), std::string(), noVariables());
    // A second start ends here, before its debug log would delete and replace the running
    // instance's log file.
    initSingleInstance();
    // Construction ends normally here, without a debug log; initialize() looks at the same two
    // members and ends the process.
    if (FFirstInstanceSilent || !FRunningElsewhere.empty())
        return;
    updateDebugLog();
}

Controller::~Controller()
{
    // Cleared first, so hasInstance() already answers false while the rest is taken down.
    gController = nullptr;
    closeTranslations();
    // Has to happen while FOEMData is alive: saveConfiguration() reads the store's path from it
    // and returns without saving when it is gone.
    if (FConfiguration) {
        saveConfiguration();
        FConfiguration.reset();
    }
    FOEMData.reset();
    FSingleInstance.reset();
    // The earlier dispatcher is back in place before the sinks are released, and lines logged
    // while saving above still went through the multiplexer.
    Log::setGlobalDispatcher(FPreviousDispatcher);
    FMultiplexSink.reset();
    FFileSink.reset();
    FHoldSink.reset();
    FPreviousDispatcher.reset();
}

Controller* Controller::instance() { return gController; }

bool Controller::hasInstance() { return gController != nullptr; }

// One shared empty set, made on first use, so callers may keep the reference beyond the call.
const Translation::VariableSet& Controller::noVariables()
{
    static const Translation::VariableSet empty;
    return empty;
}

// Takes the path between the first two quotes. For "Value 'Settings/AppDataPath' not found" open
// is 6 and close is 27, so 20 characters from position 7 are kept. A text without two quotes is
// appended whole.
std::string Controller::missingOEMValueMessage(const OEM::OEMError& error)
{
    // The lookups report "Value '<path>' not found" or "Group '<path>' not found".
    const std::string_view text = error.what();
    const size_t open = text.find('\'');
    // With no first quote the second search is skipped: npos + 1 would wrap to 0 and search from
    // the start.
    const size_t close = open == std::string_view::npos ? open : text.find('\'', open + 1);
    if (close == std::string_view::npos)
        return "Missing OEM value " + std::string(text);
    return "Missing OEM value " + std::string(text.substr(open + 1, close - open - 1));
}

void Controller::translationsLoaded() { translationsChanged(); }

void Controller::languageChanged() { translationsChanged(); }

void Controller::fatalError(const std::wstring& message, const std::string& key,
                            const Translation::VariableSet& variables)
{
    fatalError(Utils::toUTF8(message), key, variables);
    std::exit(1);  // not reached: the overload ends the process
}

// The last resort that needs no window: the message goes to the log and to stderr. The key and the
// variables are not used at this layer.
void Controller::fatalError(const std::string& message, const std::string&, const Translation::VariableSet&)
{
    KX_LOG_THIS(Log::llError) << message;
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    // std::exit does not unwind the stack, so local objects of the callers are not destroyed;
    // nothing that must be saved may depend on that.
    std::exit(1);
}

void Controller::describe(Log::ObjectDescriber&) const {}

// Answers false when the program's path or the current folder cannot be read, which ends start-up.
// Kernel details are optional.
bool Controller::initializeSystemInfo()
{
    std::string program;
    if (const int error = Platform::executablePath(program); error != 0) {
        KX_LOG_THIS(Log::llError) << "Could not read the program's path: " << Platform::errnoText(error);
        return false;
    }
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) {
        KX_LOG_THIS(Log::llError) << "The program's path has no folder: " << program;
        return false;
    }
    // "/usr/bin/prog" splits into "/usr/bin/" and "prog". The slash stays with the folder because
    // oemCandidates() appends the file name directly.
    FApplicationExecutablePath = program.substr(0, slash + 1);
    FApplicationRootPath = FApplicationExecutablePath;
    FExecutableName = program.substr(slash + 1);
    const InstallFolders folders =
        findInstallFolders(FApplicationExecutablePath, KX_DATA_FROM_PROGRAM, KX_HELPERS_FROM_PROGRAM);
    FApplicationResourcePath = folders.FResources;
    FHelperProgramPath = folders.FHelpers;

    const std::string current = Platform::currentDirectory();
    if (current.empty()) {
        KX_LOG_THIS(Log::llError) << "Could not read the current folder";
        return false;
    }
    FStartupPath = withSlash(current);

    FShortVersion = KX_VERSION_SHORT;
    FLongVersion = KX_VERSION_LONG;
    Platform::KernelInfo kernel;
    // A failure here is tolerated; FOSVersion then keeps the value it had.
    if (Platform::kernelInfo(kernel) == 0)
        FOSVersion = Platform::versionFromRelease(kernel.FRelease);
    if (FLongVersion.empty())
        FLongVersion = "0.0.0.0";
    if (FShortVersion.empty())
        FShortVersion = "0.0";
    return true;
}

// Prefers the installed layout and falls back to the program's own folder for both results. With
// "/usr/bin/" and "../share/kestrelix" the data folder is "/usr/share/kestrelix/". Only the data
// folder is looked for on disk; the helpers' folder follows that decision unchecked.
Controller::InstallFolders Controller::findInstallFolders(const std::string& programFolder,
                                                         const std::string& dataFromProgram,
                                                         const std::string& helpersFromProgram)
{
    const auto inside = [&](const std::string& relative) {
        // Works on the text alone, so ".." removes the name before it even where that name is a
        // symbolic link.
        return withSlash(std::filesystem::path(programFolder + "/" + relative).lexically_normal().string());
    };
    const std::string data = inside(dataFromProgram);
    Platform::FileStatus status;
    if (Platform::queryPath(data, status) == 0 && status.FIsDirectory)
        return {data, inside(helpersFromProgram)};
    const std::string beside = withSlash(programFolder);
    return {beside, beside};
}

bool Controller::determineUserHomePath()
{
    // The home of the user the program works for: the delegated user's under sudo or pkexec.
    std::string home = Platform::userHomeDirectory();
    Files::normalizePath(home);
    if (home.empty() || Platform::makeUserDirectories(home) != 0)
        return false;
    // Stored only once the folder is known to exist or has been made, so a failure leaves the
    // member as it was.
    FUserHomePath = home;
    return true;
}

bool Controller::determineAppDataPath()
{
    // A missing key throws OEMError, which the constructor turns into a fatal error.
    std::string appDataName = oem().value("Settings/AppDataPath").getValue().asString();
    Files::normalizePath(appDataName);
    std::string dataHome;
    const char* configured = std::getenv("XDG_DATA_HOME");
    // Only an absolute path counts; a relative one is ignored, as the XDG base directory rules
    // ask, and "/home/u" then gives "/home/u/.local/share".
    if (configured != nullptr && configured[0] == '/')
        dataHome = configured;
    else if (!FUserHomePath.empty())
        dataHome = FUserHomePath + "/.local/share";
    Files::normalizePath(dataHome);
    if (dataHome.empty())
        return false;
    FUserDataPath = dataHome;
    FAppUserDataPath = FUserDataPath + "/" + appDataName;
    return Platform::makeUserDirectories(FAppUserDataPath) == 0;
}

std::string Controller::getExecutablePathName() const
{
    std::string path = FApplicationExecutablePath + "/" + FExecutableName;
    Files::normalizePath(path);
    return path;
}

// Replaces each %NAME% that has a value and leaves other text alone. In "50%%USERHOMEPATH%" the
// pair at 2 and 3 encloses no name, so the search restarts with the "%" at 3, finds its partner at
// 16 and yields "50%/home/u" for the home "/home/u". A known name whose value is still empty stays
// in the text too.
std::string Controller::expandPathVariables(const std::string& text) const
{
    const auto valueOf = [this](std::string_view name) -> std::string {
        if (name == "APPROOTPATH")
            return FApplicationRootPath;
        if (name == "APPRESOURCEPATH")
            return FApplicationResourcePath;
        if (name == "APPEXEPATH")
            return FApplicationExecutablePath;
        if (name == "USERDATAPATH")
            return FUserDataPath;
        if (name == "APPUSERDATAPATH")
            return FAppUserDataPath;
        if (name == "USERHOMEPATH")
            return FUserHomePath;
        if (name == "EXENAME")
            return FExecutableName;
        if (name == "EXENAMEPATH")
            return getExecutablePathName();
        if (name == "STARTUPPATH")
            return FStartupPath;
        return {};
    };
    std::string result = text;
    size_t open = result.find('%');
    while (open != std::string::npos) {
        const size_t close = result.find('%', open + 1);
        // A "%" without a partner is ordinary text and ends the search.
        if (close == std::string::npos)
            break;
        // The name is a view into result, so the value has to be fetched before replace() changes
        // that string.
        const std::string value = valueOf(std::string_view(result).substr(open + 1, close - open - 1));
        if (value.empty()) {
            // Not a variable: its closing "%" may open the next one.
            open = close;
            continue;
        }
        result.replace(open, close - open + 1, value);
        // Continues behind the inserted value, so a "%" inside a folder's name is not expanded
        // again.
        open = result.find('%', open + value.size());
    }
    return result;
}

// The order of the calls is the order of the search. Duplicates are found by exact spelling, so
// "/a" and "/a/" count as two folders.
void Controller::addSearchFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::wstring wide = Utils::toWide(folder);
    if (std::find(FSearchFolders.begin(), FSearchFolders.end(), wide) == FSearchFolders.end())
        FSearchFolders.push_back(std::move(wide));
}

// The first folder that holds the file wins, even when later ones have it too; an empty result
// means none does.
std::wstring Controller::findFile(const std::string& name) const
{
    const std::wstring wideName = Utils::toWide(name);
    for (const std::wstring& folder : FSearchFolders) {
        std::wstring candidate = folder + L"/" + wideName;
        Files::normalizePathW(candidate);
        if (Files::fileExistsW(candidate))
            return candidate;
    }
    return {};
}

// Same search as findFile(), but a plain file of that name does not count and the search goes on.
std::wstring Controller::findFolder(const std::string& name) const
{
    const std::wstring wideName = Utils::toWide(name);
    for (const std::wstring& folder : FSearchFolders) {
        std::wstring candidate = folder + L"/" + wideName;
        Files::normalizePathW(candidate);
        if (Files::isDirectoryW(candidate))
            return candidate;
    }
    return {};
}

// Called once construction is over, so the answers of derived layers count here, which they could
// not in runStartup().
void Controller::initialize()
{
    if (FFirstInstanceSilent)
        fatalError(std::string("Kestrelix is already running but does not answer"), "InstanceNotAnswering",
                   noVariables());
    if (!FRunningElsewhere.empty()) {
        showAlreadyRunning(FRunningElsewhere);
        std::exit(0);
    }
    // The guard was taken during construction; a derived layer that allows several
    // instances gives it back.
    if (isSingleInstanceAllowed())
        initSingleInstance();
    else
        releaseSingleInstance();
    logSystemInfo();
}

// True keeps the program to one instance; a layer that answers false makes initialize() release
// the guard.
bool Controller::isSingleInstanceAllowed() { return true; }

}  // namespace Application
