/*
 * Shows the wizard page where the user picks what to do: recover, back up, wipe, get help or exit.
 * The constructor describes the buttons as data and leaves building them to createPage; the event
 * table connects their ids to the handlers. The operation handlers pass a mode to chooseOperation,
 * which stores it and asks for the device page. The FVideoOnly flag decides both the set of
 * buttons and the mode behind the audio and video button.
 */
#include "UI/PageSelectAction.h"

#include "Application/KXController.h"

wxIMPLEMENT_DYNAMIC_CLASS(PageSelectAction, wxPanel);

wxBEGIN_EVENT_TABLE(PageSelectAction, wxPanel)
    EVT_BUTTON(PageSelectAction::kButtonRecoverPhotosId, PageSelectAction::onPhotos)
    EVT_BUTTON(PageSelectAction::kButtonRecoverAVId, PageSelectAction::onAudioVideo)
    EVT_BUTTON(PageSelectAction::kButtonRecoverFilesId, PageSelectAction::onFiles)
    EVT_BUTTON(PageSelectAction::kButtonBackupMediaId, PageSelectAction::onBackup)
    EVT_BUTTON(PageSelectAction::kButtonWipeMediaId, PageSelectAction::onWipe)
    EVT_BUTTON(PageSelectAction::kButtonHelpId, PageSelectAction::onHelp)
    EVT_BUTTON(PageSelectAction::kButtonExitId, PageSelectAction::onExit)
wxEND_EVENT_TABLE()

PageSelectAction::PageSelectAction() : FVideoOnly(controller().oemFlag("Settings/VideoOnly")) {}

// Delegates to the default constructor so that FVideoOnly is set before the layout is chosen. Of
// the arguments only parent and size are used; the window id is fixed.
PageSelectAction::PageSelectAction(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
    : PageSelectAction()
{
    const TextButton exit{kButtonExitId, "ButtonExit", "PageSelectAction.ButtonExit", "TextButton"};
    // Four wide buttons replace the six small ones. With the border of 5 that createPage puts
    // around each, two columns take 2 * 230 = 460 pixels and three small ones 3 * 150 = 450, so
    // the page keeps nearly the same width.
    if (FVideoOnly) {
        const wxSize wide(220, 131);
        createPage(parent, kWindowId, size, 2, 2,
                   {{kButtonRecoverAVId, "ButtonRecoverAV_Wide", "PageSelectAction.ButtonRecoverVideo", wide},
                    {kButtonBackupMediaId, "ButtonBackupMedia_Wide", "PageSelectAction.ButtonBackupMedia", wide},
                    {kButtonWipeMediaId, "ButtonWipeMedia_Wide", "PageSelectAction.ButtonWipeMedia", wide},
                    {kButtonHelpId, "ButtonHelp_Wide", "PageSelectAction.ButtonHelp", wide}},
                   exit);
        return;
    }
    const wxSize small(140, 131);
    createPage(parent, kWindowId, size, 2, 3,
               {{kButtonRecoverPhotosId, "ButtonRecoverPhotos", "PageSelectAction.ButtonRecoverPhotos", small},
                {kButtonRecoverAVId, "ButtonRecoverAV", "PageSelectAction.ButtonRecoverAV", small},
                {kButtonRecoverFilesId, "ButtonRecoverFiles", "PageSelectAction.ButtonRecoverFiles", small},
                {kButtonBackupMediaId, "ButtonBackupMedia", "PageSelectAction.ButtonBackupMedia", small},
                {kButtonWipeMediaId, "ButtonWipeMedia", "PageSelectAction.ButtonWipeMedia", small},
                {kButtonHelpId, "ButtonHelp", "PageSelectAction.ButtonHelp", small}},
               exit);
}

void PageSelectAction::onPhotos(wxCommandEvent& event)
{
    // Skipping lets the event travel on to other handlers after this one has run.
    event.Skip();
    chooseOperation(KXController::kModePhotos);
}

void PageSelectAction::onAudioVideo(wxCommandEvent& event)
{
    event.Skip();
    // The same button id serves both layouts, so the mode has to follow the flag that chose the
    // layout.
    chooseOperation(FVideoOnly ? KXController::kModeVideo : KXController::kModeAudioVideo);
}

void PageSelectAction::onFiles(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModeAllFiles);
}

void PageSelectAction::onBackup(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModeBackup);
}

void PageSelectAction::onWipe(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModeWipe);
}

void PageSelectAction::onHelp(wxCommandEvent&) { controller().openHelp(); }

void PageSelectAction::onExit(wxCommandEvent& event)
{
    event.Skip();
    controller().exitApplication();
}
