/*
 * Runs the GUI side of the program from two wx events, which both arrive through FEventHandler.
 * The repeating timer leads to tick and periodicUpdate, which show and close the splash, poll the
 * single instance and run the idle callbacks; the idle event leads to runPendingAction, which is
 * empty here and left to a derived class. A missing OEM value that surfaces in either path ends
 * the process through fatalError. Nothing arrives before initialize has bound the handlers, and
 * the destructor undoes that work in its turn. Message boxes go through FDesktop, which
 * setDesktopServices can replace.
 */
#include "Application/GUIController.h"

#include "Log/Log.h"
#include "OEM/OEMData.h"
#include "OEM/OEMError.h"
#include "Translation/TranslationManager.h"
#include "Utils/UnicodeConversion.h"
#include "WXUtils/SkinLoading.h"
#include "WXUtils/WXLogHandler.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <cstdio>
#include <cstdlib>

namespace Application
{
namespace
{
GUIController* gGUIController = nullptr;
}  // namespace

void GUIControllerWXEventHandler::onTimer(wxTimerEvent&)
{
    // Start on a running timer stops it and counts anew, so the next event is due a full
    // FTimerInterval from here.
    FController->FTimer.Start(FController->FTimerInterval, wxTIMER_CONTINUOUS);
    FController->tick();
}

// Starting an action from the idle event keeps its modal dialogs out of the handler of the click
// that requested it.
void GUIControllerWXEventHandler::onIdle(wxIdleEvent& event)
{
    try {
        FController->runPendingAction();
    } catch (const OEM::OEMError& error) {
        // The empty key makes fatalErrorTexts keep this message instead of looking for a
        // translated one.
        FController->fatalError(Controller::missingOEMValueMessage(error), std::string(), Controller::noVariables());
    }
    // Without Skip the event would count as handled and its other handlers would not run.
    event.Skip();
}

GUIController::GUIController() : FEventHandler(this), FDesktop(makeRealDesktopServices())
{
    gGUIController = this;
}

GUIController::~GUIController()
{
    // The timer stops first, so that no tick reaches a controller that is half torn down.
    FTimer.Stop();
    FTimer.Unbind(wxEVT_TIMER, &GUIControllerWXEventHandler::onTimer, &FEventHandler);
    // The app object may be gone by now, and initialize binds the idle event only when there was
    // one.
    if (FIdleBound && wxTheApp)
        wxTheApp->Unbind(wxEVT_IDLE, &GUIControllerWXEventHandler::onIdle, &FEventHandler);
    closeSplash();
    FKeySequences.clear();
    // wx's log target was ours: records from here on go where they went before.
    if (FLogTargetInstalled)
        delete wxLog::SetActiveTarget(FPreviousLogTarget);
    gGUIController = nullptr;
}

GUIController* GUIController::instance() { return gGUIController; }

void GUIController::initialize()
{
    Controller::initialize();
    // SetActiveTarget returns the replaced target without deleting it. It is kept so that the
    // destructor can put it back and delete the handler made here.
    FPreviousLogTarget = wxLog::SetActiveTarget(new WXUtils::WXLogHandler);
    // The previous target can be null, so a flag of its own tells the destructor that there is
    // something to undo.
    FLogTargetInstalled = true;
    FTimer.Bind(wxEVT_TIMER, &GUIControllerWXEventHandler::onTimer, &FEventHandler);
    FTimer.Start(FTimerInterval, wxTIMER_CONTINUOUS);
    if (wxTheApp) {
        wxTheApp->Bind(wxEVT_IDLE, &GUIControllerWXEventHandler::onIdle, &FEventHandler);
        FIdleBound = true;
    }
}

void GUIController::tick()
{
    try {
        periodicUpdate();
    } catch (const OEM::OEMError& error) {
        fatalError(missingOEMValueMessage(error), std::string(), noVariables());
    }
}

void GUIController::setTimerInterval(int milliseconds)
{
    // onTimer restarts the timer with the stored value: without this line the first tick would
    // bring the old interval back.
    FTimerInterval = milliseconds;
    FTimer.Stop();
    FTimer.Start(milliseconds, wxTIMER_CONTINUOUS);
}

void GUIController::periodicUpdate()
{
    // showSplash leaves FSplashShown unset while the splash is disabled or the main window is not
    // up, so each tick tries again until it has been shown once.
    if (!FSplashShown)
        showSplash();
    pollSingleInstance();
    if (FSplashFrame && FSplashAutoClose && Utils::Time::now() >= FSplashCloseTime)
        closeSplash();
    runIdleCallbacks();
}

void GUIController::runPendingAction() {}

bool GUIController::isMainWindowShown() { return true; }

void GUIController::customizeSplash(wxFrame*) {}

void GUIController::showSplash()
{
    OEM::Group& settings = oem();
    if (!settings.hasValue("UI/Config/Splash/Enabled"))
        return;
    const OEM::TypedValue& enabled = settings.value("UI/Config/Splash/Enabled").getValue();
    if (enabled.kind() != OEM::vkBool || !enabled.asBool() || FSplashShown || !isMainWindowShown())
        return;
    // Not reset here once set: a closed splash does not come back.
    FSplashShown = true;
    FSplashFrame = new wxFrame(nullptr, kSplashFrameId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxBORDER_NONE | wxSTAY_ON_TOP, "frame");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    FSplashFrame->SetSizer(sizer);
    auto* picture = new wxStaticBitmap(FSplashFrame, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticBitmap");
    sizer->Add(picture, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    picture->SetBitmap(WXUtils::loadBitmap(settings.value("UI/Graphics/Splash")));
    // A click or a key closes the splash: without auto-close it would cover the main window
    // for the whole run. Closed later, not inside the handler of its own window.
    wxFrame* splash = FSplashFrame;
    // The call is queued on the splash itself, so it is dropped if the window is deleted first.
    // After two quick clicks the second closeSplash finds a null FSplashFrame and returns.
    const auto closeLater = [this, splash](wxEvent&) { splash->CallAfter([this] { closeSplash(); }); };
    // Mouse and key events do not travel up to the parent, so the picture needs the handlers as
    // well as the frame.
    for (wxWindow* window : {static_cast<wxWindow*>(FSplashFrame), static_cast<wxWindow*>(picture)}) {
        window->Bind(wxEVT_LEFT_DOWN, closeLater);
        window->Bind(wxEVT_KEY_DOWN, closeLater);
    }
    // Fit comes after the bitmap is set and before Centre: it needs the picture's size, and
    // centring needs the final size of the frame.
    FSplashFrame->Fit();
    FSplashFrame->Centre(wxBOTH);
    customizeSplash(FSplashFrame);
    FSplashFrame->Show();
    const OEM::TypedValue& autoClose = settings.value("UI/Config/Splash/AutoClose").getValue();
    FSplashAutoClose = autoClose.kind() == OEM::vkBool && autoClose.asBool();
    if (FSplashAutoClose) {
        const OEM::TypedValue& seconds = settings.value("UI/Config/Splash/DisplayTime").getValue();
        // A DisplayTime of another kind counts as -1 second, which puts the closing time in the
        // past: the next tick closes the splash.
        const int64_t displayTime = seconds.kind() == OEM::vkInt32 ? seconds.asInt32() : -1;
        const int64_t nowMS = static_cast<int64_t>(Utils::Time::now().unixTimeUS() / 1000);
        // With a DisplayTime of 5 and a clock at 1,000,000 ms, the splash closes at 1,005,000 ms,
        // handed over as microseconds. The lower bound of 0 keeps a negative sum from wrapping to
        // a huge unsigned time.
        FSplashCloseTime = Utils::Time::fromUnixTimeUS(
            static_cast<uint64_t>(std::max<int64_t>(0, nowMS + displayTime * 1000)) * 1000);
    }
}

void GUIController::closeSplash()
{
    if (!FSplashFrame)
        return;
    FSplashFrame->Hide();
    // Destroy may delete the window only later, so Hide takes it off the screen at once and the
    // pointer is cleared for the next caller.
    FSplashFrame->Destroy();
    FSplashFrame = nullptr;
}

void GUIController::addKeySequence(const KeySequence& sequence)
{
    auto copy = std::make_unique<KeySequence>(sequence);
    copy->FProgress = 0;
    // The name is the key: a sequence registered again under it replaces the old one and starts
    // from its first key.
    FKeySequences[sequence.FName] = std::move(copy);
}

bool GUIController::matchKeyDown(int modifiers, int keyCode)
{
    std::vector<std::string> completed;
    for (auto& [name, sequence] : FKeySequences) {
        const size_t next = static_cast<size_t>(sequence->FProgress);
        // Modifiers must be equal, not merely included: Ctrl+Shift+O does not match Ctrl+O. The
        // size test also keeps an empty sequence from ever matching.
        if (sequence->FModifiers != modifiers || next >= sequence->FKeyCodes.size() ||
            sequence->FKeyCodes[next] != keyCode)
            continue;
        if (++sequence->FProgress == static_cast<int>(sequence->FKeyCodes.size())) {
            sequence->FProgress = 0;
            completed.push_back(name);
        }
    }
    // Handled after the walk: a handler may register or replace chords.
    for (const std::string& name : completed)
        handleKeySequence(name);
    return !completed.empty();
}

void GUIController::fatalErrorTexts(const std::string& message, const std::string& key,
                                    const Translation::VariableSet& variables, std::wstring& text,
                                    std::wstring& caption)
{
    text = Utils::toWide(message);
    if (FTranslationManager && !key.empty() && hasString("FatalError." + key))
        text = translate("FatalError." + key, variables);
    caption = L"Fatal Error";
    if (FTranslationManager && hasString("FatalError.Caption"))
        caption = translate("FatalError.Caption", variables);
}

void GUIController::fatalError(const std::wstring& message, const std::string& key,
                               const Translation::VariableSet& variables)
{
    fatalError(Utils::toUTF8(message), key, variables);
    std::exit(1);  // not reached: the overload ends the process
}

void GUIController::fatalError(const std::string& message, const std::string& key,
                               const Translation::VariableSet& variables)
{
    // Logged and written to stderr before the box, so the message is on record even if no box can
    // be shown.
    KX_LOG_THIS(Log::llError) << message;
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::wstring text;
    std::wstring caption;
    fatalErrorTexts(message, key, variables, text, caption);
    FDesktop->showMessageBox(wxString(text), wxString(caption));
    std::exit(1);
}

void GUIController::showAlreadyRunning(const std::string& text)
{
    const std::string caption =
        hasString("AlreadyRunning.Title") ? translateUTF8("AlreadyRunning.Title", noVariables()) : "Kestrelix";
    FDesktop->showMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption));
}

void GUIController::setDesktopServices(std::unique_ptr<DesktopServices> desktop)
{
    // A null argument is ignored, so the services in use stay in place.
    if (desktop)
        FDesktop = std::move(desktop);
}

// Must be called from within a catch block: the bare throw raises the current exception again to
// sort it by type, and with none active it would end the process. Other exceptions pass on to the
// caller, as does an OEM error when no controller exists to report it.
void GUIController::endOnEscapedOEMError()
{
    try {
        throw;
    } catch (const OEM::OEMError& error) {
        if (Controller* controller = Controller::instance())
            controller->fatalError(missingOEMValueMessage(error), std::string(), noVariables());
        throw;
    }
}

}  // namespace Application
