/*
 * Connects the program to wxWidgets. OnInit creates and initializes the controller, idle events
 * run its pending action, and OnExit deletes it. Key presses pass through FilterEvent before a
 * window handles them and are offered to the controller as key sequences. When the first argument
 * is the installation check's option, a deferred call runs the check, and its result becomes the
 * process's exit code unless the main loop returns an error of its own.
 */
#include "Application/KestrelixApp.h"

#include "Application/InstallationCheck.h"
#include "Application/KXController.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <iostream>

wxIMPLEMENT_CLASS(KestrelixApp, wxApp);

wxBEGIN_EVENT_TABLE(KestrelixApp, wxApp)
    EVT_IDLE(KestrelixApp::onIdle)
wxEND_EVENT_TABLE()

namespace
{

bool isEditableText(wxWindow* window)
{
    const auto* entry = dynamic_cast<wxTextEntry*>(window);
    return entry && entry->IsEditable();
}

}  // namespace

KestrelixApp::KestrelixApp()
{
    // A null handler turns wxWidgets' assertion reports off, so a failed assertion opens no
    // dialog.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
}

void KestrelixApp::registerImageHandlers()
{
    // wxImage owns the handlers it is given; looking first keeps a second one for the same format
    // from being added.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_XPM))
        wxImage::AddHandler(new wxXPMHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
        wxImage::AddHandler(new wxGIFHandler);
}

bool KestrelixApp::OnInit()
{
    // No base OnInit: the program ignores its arguments but the installation check's.
    registerImageHandlers();
    auto* controller = new KXController;
    controller->initialize();
    if (argc >= 2 && argv[1] == InstallationCheck::kOption) {
        const std::string photo = argc >= 3 ? std::string(argv[2].utf8_str()) : std::string();
        // Once the main loop runs, as a user's start would have it, then quit as the Exit
        // button does.
        CallAfter([this, photo] {
            KXController* started = KXController::instance();
            FExitCode = started && InstallationCheck::run(*started, photo, std::cout) ? 0 : 1;
            if (started)
                started->exitApplication();
        });
    }
    return true;
}

int KestrelixApp::OnRun()
{
    const int code = wxApp::OnRun();
    // FExitCode counts only when the loop itself ended with 0.
    return code != 0 ? code : FExitCode;
}

int KestrelixApp::OnExit()
{
    delete KXController::instance();
    return wxApp::OnExit();
}

void KestrelixApp::onIdle(wxIdleEvent& event)
{
    if (KXController* controller = KXController::instance())
        controller->runPendingAction();
    // Lets the other idle handlers, wxWidgets' own among them, still run.
    event.Skip();
}

int KestrelixApp::modifierMask(bool alt, bool control, bool shift, bool meta)
{
    // One bit for each key, so combinations stay distinct: Alt with Shift gives 1 + 4 = 5.
    return (alt ? 1 : 0) | (control ? 2 : 0) | (shift ? 4 : 0) | (meta ? 8 : 0);
}

int KestrelixApp::filterKeyEvent(wxEvent& event)
{
    Application::GUIController* controller = Application::GUIController::instance();
    if (!controller || event.GetEventType() != wxEVT_KEY_DOWN || controller->getKeySequences().empty())
        return Event_Skip;
    // A letter typed into an editable field is that letter, not a command.
    if (isEditableText(dynamic_cast<wxWindow*>(event.GetEventObject())) || isEditableText(wxWindow::FindFocus()))
        return Event_Skip;
    const auto& key = static_cast<wxKeyEvent&>(event);
    const int modifiers = modifierMask(key.AltDown(), key.RawControlDown(), key.ShiftDown(), key.MetaDown());
    // Event_Processed ends the handling here, so the focused window does not see a key that
    // matched.
    return controller->matchKeyDown(modifiers, key.GetKeyCode()) ? Event_Processed : Event_Skip;
}

int KestrelixApp::FilterEvent(wxEvent& event) { return filterKeyEvent(event); }

bool KestrelixApp::OnExceptionInMainLoop()
{
    Application::GUIController::endOnEscapedOEMError();
    // False makes wxWidgets leave the main loop.
    return false;
}

void KestrelixApp::OnUnhandledException() { Application::GUIController::endOnEscapedOEMError(); }
