/*
 * Shows the page where the user picks what to do, and turns each button into a call on the
 * controller or the wizard. Undelete, backup and normally wipe go through chooseOperation() with
 * their mode, while content scan only requests the content type page. One OEM flag, read at
 * construction, changes the wipe button into a launcher for a separate drive tool.
 */
#include "UI/PageSelectMode.h"

#include "Application/KXController.h"
#include "UI/WindowSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(PageSelectMode, wxPanel);

wxBEGIN_EVENT_TABLE(PageSelectMode, wxPanel)
    EVT_BUTTON(PageSelectMode::kButtonContentScanId, PageSelectMode::onContentScan)
    EVT_BUTTON(PageSelectMode::kButtonUndeleteId, PageSelectMode::onUndelete)
    EVT_BUTTON(PageSelectMode::kButtonBackupMediaId, PageSelectMode::onBackup)
    EVT_BUTTON(PageSelectMode::kButtonWipeMediaId, PageSelectMode::onWipe)
    EVT_BUTTON(PageSelectMode::kButtonHelpId, PageSelectMode::onHelp)
wxEND_EVENT_TABLE()

PageSelectMode::PageSelectMode() : FWipeLaunchesDriveward(controller().oemFlag("Settings/WipeLaunchesDriveward")) {}

// Delegating first matters: the flag must be set before createPage() is called, because the wipe
// button's caption depends on it.
PageSelectMode::PageSelectMode(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
    : PageSelectMode()
{
    const wxSize wide(220, 131);
    createPage(parent, kWindowId, size, 2, 2,
               {{kButtonContentScanId, "ButtonRecoverContent_Wide", "PageSelectAction.ButtonContentScan", wide},
                {kButtonUndeleteId, "ButtonUndelete_Wide", "PageSelectAction.ButtonUndelete", wide},
                {kButtonBackupMediaId, "ButtonBackupMedia_Wide", "PageSelectAction.ButtonBackupMedia", wide},
                {kButtonWipeMediaId, "ButtonWipeMedia_Wide",
                 FWipeLaunchesDriveward ? "PageSelectAction.ButtonLaunchDriveward" : "PageSelectAction.ButtonWipeMedia",
                 wide}},
               {kButtonHelpId, "ButtonHelp", "PageSelectAction.ButtonHelp", ""});
}

void PageSelectMode::onContentScan(wxCommandEvent& event)
{
    event.Skip();
    requestPage(WindowSetup::kPageContentType);
}

void PageSelectMode::onUndelete(wxCommandEvent&) { chooseOperation(KXController::kModeUndelete); }

void PageSelectMode::onBackup(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModeBackup);
}

void PageSelectMode::onWipe(wxCommandEvent& event)
{
    event.Skip();
    // The same stored flag chose the caption, so the button does what it says even if the OEM
    // setting changes later.
    if (FWipeLaunchesDriveward)
        controller().launchDriveTool();
    else
        chooseOperation(KXController::kModeWipe);
}

void PageSelectMode::onHelp(wxCommandEvent&) { controller().openHelp(); }
