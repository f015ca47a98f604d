#pragma once
// The second layer of the controller: it ties the controller to the wx event loop. A repeating
// 50 ms timer runs the periodic update of every layer (also inside modal dialogs), the
// application's idle event runs the most-derived controller's pending action, the product's
// splash comes from OEM data, a fatal error shows a message box before the exit, named key
// chords are kept for the application's key filter, and windows take their look from the OEM
// styles and keep their placement in the user values.
//
// GUI thread only.

#include "Application/Controller.h"
#include "Application/DesktopServices.h"
#include "Application/KeySequence.h"
#include "Utils/Time.h"

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <string>

class wxFrame;
class wxListCtrl;
class wxLog;
class wxSplitterWindow;
class wxTopLevelWindow;
class wxWindow;

namespace Application
{

class GUIController;

/// The target of the timer and idle bindings.
class GUIControllerWXEventHandler : public wxEvtHandler
{
public:
    explicit GUIControllerWXEventHandler(GUIController* controller) : FController(controller) {}

    /// Restarts the timer, then runs the periodic update; the event goes no further. The
    /// restart puts a new timer source in place, so a modal loop that the update opens keeps
    /// getting ticks (GTK does not run the source that is being dispatched again).
    void onTimer(wxTimerEvent& event);
    /// Runs the controller's pending action and passes the event on.
    void onIdle(wxIdleEvent& event);

    GUIController* FController;
};

class GUIController : public Controller
{
public:
    static constexpr int kTimerIntervalMS = 50;
    static constexpr int kSplashFrameId = 12345;

    GUIController();
    ~GUIController() override;

    [[nodiscard]] static GUIController* instance();

    /// The base initialisation, then wx log records go to the program's log, and the timer
    /// and the application's idle event are bound and started.
    void initialize() override;
    /// Logs the message, writes it to standard error, shows a message box (text: the
    /// translation of "FatalError." + key when it exists, else the message; caption: the
    /// translation of "FatalError.Caption", else "Fatal Error") and ends with exit code 1.
    [[noreturn]] void fatalError(const std::wstring& message, const std::string& key,
                                 const Translation::VariableSet& variables) override;
    [[noreturn]] void fatalError(const std::string& message, const std::string& key,
                                 const Translation::VariableSet& variables) override;
    /// A message box with the text, under the translation of "AlreadyRunning.Title".
    void showAlreadyRunning(const std::string& text) override;
    /// The box's text and caption of fatalError.
    void fatalErrorTexts(const std::string& message, const std::string& key, const Translation::VariableSet& variables,
                         std::wstring& text, std::wstring& caption);

    virtual void customizeSplash(wxFrame* splash);
    /// The OEM group "UI/Styles".
    [[nodiscard]] virtual const OEM::Group& getStyleGroup();
    /// Font, colours, fixed size and the class-specific properties of the style (a missing
    /// style raises OEM::OEMError).
    virtual void applyStyle(wxWindow* window, const std::string& styleName);
    [[nodiscard]] virtual wxColour getBackgroundColor(const std::string& styleName);
    [[nodiscard]] virtual wxColour getTextColor(const std::string& styleName);
    [[nodiscard]] virtual wxColour getBorderColor(const std::string& styleName);
    [[nodiscard]] virtual wxFont getFont(const std::string& styleName);
    /// Whether the main window is on screen; the splash waits for it.
    [[nodiscard]] virtual bool isMainWindowShown();
    virtual void periodicUpdate();
    virtual void runPendingAction();

    void showSplash();
    void closeSplash();
    [[nodiscard]] wxFrame* getSplashFrame() const { return FSplashFrame; }
    [[nodiscard]] bool isSplashShown() const { return FSplashShown; }

    /// Registers the chord, replacing one of the same name; its progress starts at 0.
    void addKeySequence(const KeySequence& sequence);
    [[nodiscard]] const std::map<std::string, std::unique_ptr<KeySequence>>& getKeySequences() const
    {
        return FKeySequences;
    }
    /// Matches a key-down (modifier mask, wx key code) against every chord: a matching next
    /// key advances the chord, a completed chord starts again at 0 and its name goes to
    /// handleKeySequence. Answers whether a chord was completed.
    bool matchKeyDown(int modifiers, int keyCode);

    void setTimerInterval(int milliseconds);
    [[nodiscard]] wxTimer& getTimer() { return FTimer; }

    /// Replaces the font's face with the forced face name of the translation or the styles,
    /// when one is set and gives a valid font.
    void applyForcedFontName(wxFont& font);

    // Window persistence under "Windows/" + name in the user values.
    static void saveWindowPlacement(wxTopLevelWindow* window, const std::string& name);
    static void restoreWindowPlacement(wxTopLevelWindow* window, const std::string& name);
    static void saveSashPosition(wxSplitterWindow* splitter, const std::string& name);
    static void restoreSashPosition(wxSplitterWindow* splitter, const std::string& name);
    static void saveColumnWidths(wxListCtrl* list, const std::string& name);
    static void restoreColumnWidths(wxListCtrl* list, const std::string& name);

    /// The desktop the windows use: file and folder choosers, opening with the desktop's
    /// application, device changes, the fatal-error box. Tests put a scripted one in place.
    [[nodiscard]] DesktopServices& desktop() { return *FDesktop; }
    void setDesktopServices(std::unique_ptr<DesktopServices> desktop);

    /// For the application object's exception hooks (OnExceptionInMainLoop, OnUnhandled...):
    /// rethrows the exception in flight; a missing OEM value ends the program through
    /// fatalError with "Missing OEM value " + its path, anything else is rethrown.
    static void endOnEscapedOEMError();

protected:
    friend class GUIControllerWXEventHandler;

    /// One tick: the periodic update with a missing OEM value ending the program in order.
    void tick();

    GUIControllerWXEventHandler FEventHandler;
    wxTimer FTimer;
    std::map<std::string, std::unique_ptr<KeySequence>> FKeySequences;
    bool FSplashShown = false;
    bool FSplashAutoClose = false;
    Utils::Time FSplashCloseTime;
    wxFrame* FSplashFrame = nullptr;
    bool FIdleBound = false;
    int FTimerInterval = kTimerIntervalMS;
    /// wx's log target before ours, given back at destruction.
    wxLog* FPreviousLogTarget = nullptr;
    bool FLogTargetInstalled = false;
    std::unique_ptr<DesktopServices> FDesktop;
};

}  // namespace Application
