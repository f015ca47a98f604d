#pragma once
// The wx application object of Kestrelix: registers the image decoders the skins use, creates
// the one KXController (whose start-up ends with the wizard on screen) and deletes it after
// the main loop. For the whole run, every idle event asks the controller to run a pending
// flow, and every key press passes the filter that matches the registered key chords.

#include <wx/app.h>

class KestrelixApp : public wxApp
{
public:
    /// wx's assertion handler off and its debug and trace messages not produced (they would
    /// reach the program's log through the toolkit's log routing).
    KestrelixApp();
    /// Starts the controller. The only option is --check-installation [RAW-PHOTO] (see
    /// InstallationCheck); any other argument is ignored.
    bool OnInit() override;
    /// The main loop's exit code, or the installation check's when it failed.
    int OnRun() override;
    int OnExit() override;
    /// 1 (consumed) when the key press completed a chord, else -1 (normal processing).
    int FilterEvent(wxEvent& event) override;
    bool OnExceptionInMainLoop() override;
    void OnUnhandledException() override;

    /// The filter's work, usable without an application object: chords are matched only on
    /// key-down events, and never while an editable text control has the focus (a letter
    /// typed there is that letter).
    static int filterKeyEvent(wxEvent& event);
    /// alt 1, control 2, shift 4, meta 8.
    static int modifierMask(bool alt, bool control, bool shift, bool meta);
    /// The image handlers XPM, PNG, JPEG and GIF, each once.
    static void registerImageHandlers();

private:
    void onIdle(wxIdleEvent& event);

    int FExitCode = 0;

    wxDECLARE_CLASS(KestrelixApp);
    wxDECLARE_EVENT_TABLE();
};
