// The debug log, the single-instance guard, the listeners and the block of system information
// the controller writes into the log at initialisation.

#include "Application/Controller.h"

#include "Application/ControllerEventHandler.h"
#include "Application/ControllerSingleInstance.h"
#include "Configuration/Group.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "Log/LogDispatcherFile.h"
#include "Log/LogDispatcherHold.h"
#include "Log/LogDispatcherMultiplex.h"
#include "OEM/OEMData.h"
#include "Platform/SystemInfo.h"
#include "Translation/VariableSet.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace Application
{

// ---- Debug log ------------------------------------------------------------------------

bool Controller::isDebugLogEnabled() const
{
    // A configured value takes precedence over the OEM default, also when it says off. Any nonzero
    // integer counts as on, so 2 enables the log just as 1 does.
    if (FConfiguration && FConfiguration->hasValue("DebugLog"))
        return FConfiguration->findValue("DebugLog")->asInt() != 0;
    // The OEM default is used only while the configuration is absent or holds no DebugLog value.
    if (oem().hasValue("Settings/DebugLogDefault")) {
        const OEM::TypedValue& value = oem().value("Settings/DebugLogDefault").getValue();
        // The type is checked before the value is read: only a boolean true switches the log on.
        // An OEM entry of another kind, such as the number 1, leaves it off.
        return value.kind() == OEM::vkBool && value.asBool();
    }
    return false;
}

// A configured path is returned exactly as stored, even if it is empty, and updateDebugLog treats
// empty as "no file". Only the path built here from the home folder and the OEM or built-in name
// is normalized.
std::string Controller::getDebugLogFile() const
{
    if (FConfiguration && FConfiguration->hasValue("DebugLogFile"))
        return FConfiguration->findValue("DebugLogFile")->asString();
    std::string name = "debug.log";
    if (oem().hasValue("Settings/DefaultDebugLogFileName"))
        name = oem().value("Settings/DefaultDebugLogFileName").getValue().asString();
    std::string path = FUserHomePath + "/" + name;
    Files::normalizePath(path);
    return path;
}

// The wish is stored as 1 or 0 and takes effect at once, because updateDebugLog reads it back
// through isDebugLogEnabled. Before a configuration exists the call changes nothing, and the wish
// is not remembered.
void Controller::setDebugLogEnabled(bool enabled)
{
    if (!FConfiguration)
        return;
    FConfiguration->value("DebugLog")->setInt(enabled ? 1 : 0);
    updateDebugLog();
}

void Controller::setDebugLogFile(const std::string& path)
{
    if (!FConfiguration)
        return;
    FConfiguration->value("DebugLogFile")->setString(path);
    updateDebugLog();
}

// Brings the log sinks in line with the current configuration and may be called any number of
// times. The outcomes are: file sink removed, file sink kept, or file sink replaced by one for the
// new path. FHoldSink gathers lines until the first file sink takes them over.
void Controller::updateDebugLog()
{
    // Without user values the wish is unknown: the hold sink keeps collecting.
    if (!FConfiguration)
        return;
    const std::string path = getDebugLogFile();
    // Switching off removes only the file sink. A hold sink that is still present stays attached,
    // so what it has collected can still reach a file if the log is switched on later.
    if (!isDebugLogEnabled()) {
        if (FFileSink) {
            FMultiplexSink->remove(FFileSink);
            FFileSink.reset();
        }
        return;
    }
    // An unchanged path keeps the present sink, so repeated calls do not create a second
    // dispatcher for the same file.
    if (FFileSink && FFileSink->path() == path)
        return;
    if (FFileSink) {
        FMultiplexSink->remove(FFileSink);
        FFileSink.reset();
    }
    // This test comes after the old sink has been removed, so changing the path to an empty one
    // ends the writing to the old file. The hold sink is not touched in that case.
    if (path.empty())
        return;
    // The file lies in the user's folders: under sudo or pkexec it is created for that user.
    FFileSink = std::make_shared<Log::LogDispatcherFile>(path, true);
    FMultiplexSink->add(FFileSink);
    // The held lines must be replayed before the hold sink is dropped, or the early part of the
    // log would be lost. This happens once: afterwards FHoldSink is null, and a later change of
    // path starts its file without a replay.
    if (FHoldSink) {
        FHoldSink->replayTo(FFileSink);
        FMultiplexSink->remove(FHoldSink);
        FHoldSink.reset();
    }
}

// ---- Single instance ------------------------------------------------------------------

namespace
{

/// What a second start tells its user about the running instance, translated.
std::string alreadyRunningText(Controller& controller, const ControllerSingleInstance::Location& first,
                               bool onThisDisplay)
{
    Translation::VariableSet variables;
    variables.set("Display", first.displayName());
    variables.set("Host", first.FHost);
    variables.set("Process", std::to_string(first.FProcess));
    // The three texts stand for: the window came up on this display, it runs on another display
    // that is known, or its display is unknown. onThisDisplay is tested first because it implies a
    // known display.
    const std::string key = onThisDisplay          ? "AlreadyRunning.RaisedText"
                            : first.knowsDisplay() ? "AlreadyRunning.OnDisplayText"
                                                   : "AlreadyRunning.Text";
    // hasString is also false while no translations are loaded, so a start that gets here early
    // still has a sentence to print.
    if (!controller.hasString(key))
        return "Kestrelix is already running (display " + first.displayName() + ").";
    return controller.translateUTF8(key, variables);
}

}  // namespace

// Decides whether this process is the first instance. The first one keeps the guard and publishes
// where it runs. A later one signals the first, then either exits, or goes on with
// FFirstInstanceSilent or FRunningElsewhere set, so that the user can be told.
void Controller::initSingleInstance()
{
    // Each earlier outcome blocks another attempt: a guard already held, a first instance that
    // stayed silent, or one found on another display. Without an OEM identifier there is no guard
    // at all.
    if (FSingleInstance || FFirstInstanceSilent || !FRunningElsewhere.empty() ||
        !oem().hasValue("Settings/SingleInstanceID") || !isSingleInstanceAllowed())
        return;
    const std::string identifier = oem().value("Settings/SingleInstanceID").getValue().asString();
    FSingleInstance = std::make_unique<ControllerSingleInstance>(identifier);
    const ControllerSingleInstance::Location here = ControllerSingleInstance::Location::current();
    if (FSingleInstance->isFirstInstance()) {
        // A later start of this user may be on another display: it reads where this one runs.
        FSingleInstance->publishNote(here.toNote());
        return;
    }
    KX_LOG_THIS(Log::llWarning) << "Another instance found.";
    // The wait is bounded by kInstanceAnswerWaitMS. The result is kept and judged only after the
    // note has been read, because the guard needed for reading is dropped in between.
    const bool answered = FSingleInstance->signalFirstInstanceAndWait(kInstanceAnswerWaitMS);
    const ControllerSingleInstance::Location first =
        ControllerSingleInstance::Location::fromNote(FSingleInstance->firstInstanceNote());
    // Both the answered and the unanswered case go on without a guard, so pollSingleInstance does
    // nothing in this process. The note has to be read before this line.
    FSingleInstance.reset();
    if (!answered) {
        // Ending silently would look like a program that does not start: the user is told once
        // the windows can show it (initialize).
        KX_LOG_THIS(Log::llError) << "The running instance does not answer";
        FFirstInstanceSilent = true;
        return;
    }
    KX_LOG_THIS(Log::llInfo) << "The running instance is on display '" << first.displayName() << "' of '"
                             << first.FHost << "', process " << first.FProcess;
    // Its window came to the front where the user asked: a line for a terminal is enough.
    const bool onThisDisplay = first.sameDisplayAs(here);
    const std::string text = alreadyRunningText(*this, first, onThisDisplay);
    std::fputs(("Kestrelix: " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
    // std::exit does not unwind the stack, so nothing after this line runs and local objects are
    // not destroyed. On another display the process continues, and the stored text also keeps the
    // test at the top from signalling again.
    if (onThisDisplay)
        std::exit(0);
    FRunningElsewhere = text;
}

void Controller::showAlreadyRunning(const std::string&) {}

void Controller::pollSingleInstance()
{
    if (FSingleInstance)
        FSingleInstance->poll();
}

void Controller::releaseSingleInstance() { FSingleInstance.reset(); }

// Called by ControllerSingleInstance::signalReceived in the instance that holds the guard. It only
// passes the event on; what happens to the windows is up to the listeners.
void Controller::handleSignalFromSecondaryInstance()
{
    KX_LOG_THIS(Log::llDebug) << "Signal from secondary instance";
    notifyListeners(&ControllerEventHandler::handleSignalFromSecondaryInstance);
}

// ---- Listeners ------------------------------------------------------------------------

void Controller::addListener(ControllerEventHandler* listener)
{
    // With no notification running, nobody iterates over the set and it can change at once.
    if (FNotificationDepth == 0) {
        FListeners.insert(listener);
        return;
    }
    // Adding cancels a removal requested earlier in the same notification, so a listener that is
    // removed and added again simply stays. A new one waits in FPendingAdditions and gets its
    // first call in a later notification.
    FPendingRemovals.erase(listener);
    if (FListeners.count(listener) == 0)
        FPendingAdditions.insert(listener);
}

void Controller::removeListener(ControllerEventHandler* listener)
{
    if (FNotificationDepth == 0) {
        FListeners.erase(listener);
        return;
    }
    // A listener that was added and is removed within the same notification never enters the set.
    FPendingAdditions.erase(listener);
    // A registered listener stays in the set for now, but forEachListener looks it up in
    // FPendingRemovals before each visit and no longer calls it. This matters for handlers
    // destroyed inside a callback, since their pointer is dangling from then on.
    if (FListeners.count(listener) != 0)
        FPendingRemovals.insert(listener);
}

// Visits may themselves add or remove listeners or start another notification. FNotificationDepth
// counts the nesting, and the waiting changes are applied only when the outermost loop ends,
// because changing the set earlier could invalidate an iterator still in use further out.
template <class Visit>
void Controller::forEachListener(Visit&& visit)
{
    ++FNotificationDepth;
    // The set does not change during a notification: additions and removals wait.
    for (ControllerEventHandler* listener : FListeners)
        if (FPendingRemovals.count(listener) == 0)
            visit(listener);
    // If a callback calls notifyText, the depth goes 1, 2, 1: the inner loop leaves the pending
    // sets alone, and the outer one applies them at 0.
    if (--FNotificationDepth == 0) {
        // No listener is in both sets, because addListener and removeListener each erase it from
        // the opposite one. The order of the two loops therefore does not affect the result.
        for (ControllerEventHandler* added : FPendingAdditions)
            FListeners.insert(added);
        for (ControllerEventHandler* removed : FPendingRemovals)
            FListeners.erase(removed);
        FPendingAdditions.clear();
        FPendingRemovals.clear();
    }
}

void Controller::notifyListeners(ListenerOperation operation)
{
    forEachListener([operation](ControllerEventHandler* listener) { (listener->*operation)(); });
}

void Controller::notifyListenersText(ListenerTextOperation operation, const std::string& text)
{
    // Capturing the text by reference is enough, since forEachListener makes all its calls before
    // it returns.
    forEachListener([operation, &text](ControllerEventHandler* listener) { (listener->*operation)(text); });
}

void Controller::runIdleCallbacks() { notifyListeners(&ControllerEventHandler::periodicUpdate); }

void Controller::oemLoaded() { notifyListeners(&ControllerEventHandler::oemLoaded); }

void Controller::translationsChanged() { notifyListeners(&ControllerEventHandler::translationsChanged); }

void Controller::configurationLoaded() { notifyListeners(&ControllerEventHandler::configurationLoaded); }

void Controller::notifyText(const std::string& text)
{
    notifyListenersText(&ControllerEventHandler::notifyText, text);
}

void Controller::handleKeySequence(const std::string& name)
{
    notifyListenersText(&ControllerEventHandler::handleKeySequence, name);
}

// Every handler registers itself, so the controller has to exist before the first handler is
// constructed. A handler built inside a callback is queued by addListener and not called in that
// round.
ControllerEventHandler::ControllerEventHandler() { Controller::instance()->addListener(this); }

ControllerEventHandler::~ControllerEventHandler()
{
    // A handler may outlive the controller; then there is no list left to leave.
    if (Controller* controller = Controller::instance())
        controller->removeListener(this);
}

void ControllerEventHandler::handleKeySequence(const std::string&) {}

void ControllerEventHandler::handleSignalFromSecondaryInstance() {}

// ---- System information ---------------------------------------------------------------

namespace
{
std::string formatTime(const std::tm& fields, const char* format)
{
    char text[128] = {};
    // strftime returns 0 when the result does not fit, and the buffer contents are then
    // unspecified, so an empty string is returned instead.
    return std::strftime(text, sizeof text, format, &fields) > 0 ? std::string(text) : std::string();
}
}  // namespace

void Controller::logSystemInfo()
{
    // Both times are derived from this one reading, so the local and the GMT figures in the line
    // describe the same instant.
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    std::tm utc = {};
    ::localtime_r(&now, &local);
    ::gmtime_r(&now, &utc);
    const char* dateFormat = "%a, %b %d %Y %H:%M:%S";
    KX_LOG_THIS(Log::llDebug) << formatTime(local, "%Z (%z)") << " time: " << formatTime(local, dateFormat)
                              << " - GMT time: " << formatTime(utc, dateFormat);
    KX_LOG_THIS(Log::llDebug) << "AVF " << FLongVersion << " AVS " << FShortVersion;
    std::ostringstream os;
    // The version packs four 16-bit fields, the most significant first: 0x0005000F00000002 is
    // written as 5.15.0.2.
    os << ((FOSVersion >> 48) & 0xFFFF) << '.' << ((FOSVersion >> 32) & 0xFFFF) << '.'
       << ((FOSVersion >> 16) & 0xFFFF) << '.' << (FOSVersion & 0xFFFF);
    KX_LOG_THIS(Log::llDebug) << "RealOSVersion: " << os.str();
    KX_LOG_THIS(Log::llDebug) << "OS: " << Platform::osPrettyName();
    Platform::KernelInfo kernel;
    // Zero means success. On failure the kernel line is left out and the rest of the block is
    // still written.
    if (Platform::kernelInfo(kernel) == 0) {
        KX_LOG_THIS(Log::llDebug) << "OS: Kernel " << kernel.FSystem << " " << kernel.FRelease << " "
                                  << kernel.FVersion << " " << kernel.FMachine;
    }
    KX_LOG_THIS(Log::llDebug) << "DebugBasePath '" << FDebugBasePath << "'";
    KX_LOG_THIS(Log::llDebug) << "ApplicationRootPath '" << FApplicationRootPath << "'";
    KX_LOG_THIS(Log::llDebug) << "ApplicationResourcePath '" << FApplicationResourcePath << "'";
    KX_LOG_THIS(Log::llDebug) << "HelperProgramPath '" << FHelperProgramPath << "'";
    KX_LOG_THIS(Log::llDebug) << "ApplicationExecutablePath '" << FApplicationExecutablePath << "'";
    KX_LOG_THIS(Log::llDebug) << "UserDataPath '" << FUserDataPath << "'";
    KX_LOG_THIS(Log::llDebug) << "AppUserDataPath '" << FAppUserDataPath << "'";
    KX_LOG_THIS(Log::llDebug) << "UserHomePath '" << FUserHomePath << "'";
    KX_LOG_THIS(Log::llDebug) << "ExecutableName '" << FExecutableName << "' - '" << getExecutablePathName() << "'";
    KX_LOG_THIS(Log::llDebug) << "StartupPath '" << FStartupPath << "'";
    if (oem().hasValue("Settings/SingleInstanceID")) {
        KX_LOG_THIS(Log::llDebug) << "SingleInstanceID '"
                                  << oem().value("Settings/SingleInstanceID").getValue().asString() << "'";
    }
    if (oem().hasValue("Settings/RegistryPath")) {
        KX_LOG_THIS(Log::llDebug) << "RegistryPath " << oem().value("Settings/RegistryPath").getValue().asString();
    }
}

}  // namespace Application
