/*
 * Shows the page that asks which kind of content to recover: photos, audio and video, or all
 * files. It is a plain set of descriptions for createPage, with each choice passing its mode to
 * chooseOperation, which leads on to the device page. Back returns to the mode page instead.
 */
#include "UI/PageSelectContentType.h"

#include "Application/KXController.h"
#include "UI/WindowSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(PageSelectContentType, wxPanel);

wxBEGIN_EVENT_TABLE(PageSelectContentType, wxPanel)
    EVT_BUTTON(PageSelectContentType::kButtonRecoverPhotosId, PageSelectContentType::onPhotos)
    EVT_BUTTON(PageSelectContentType::kButtonRecoverAVId, PageSelectContentType::onAudioVideo)
    EVT_BUTTON(PageSelectContentType::kButtonRecoverFilesId, PageSelectContentType::onFiles)
    EVT_BUTTON(PageSelectContentType::kButtonBackId, PageSelectContentType::onBack)
    EVT_BUTTON(PageSelectContentType::kButtonHelpId, PageSelectContentType::onHelp)
wxEND_EVENT_TABLE()

PageSelectContentType::PageSelectContentType(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    const wxSize wide(220, 131);
    // Back is one of the four image buttons here, which leaves Help as the text button below them.
    // The label keys are shared with the action page, so a changed translation shows on both.
    createPage(parent, kWindowId, size, 2, 2,
               {{kButtonRecoverPhotosId, "ButtonRecoverPhotos_Wide", "PageSelectAction.ButtonRecoverPhotos", wide},
                {kButtonRecoverAVId, "ButtonRecoverAV_Wide", "PageSelectAction.ButtonRecoverAV", wide},
                {kButtonRecoverFilesId, "ButtonRecoverFiles_Wide", "PageSelectAction.ButtonRecoverFiles", wide},
                {kButtonBackId, "ButtonBack_Wide", "PageSelectAction.ButtonBack", wide}},
               {kButtonHelpId, "ButtonHelp", "PageSelectAction.ButtonHelp", ""});
}

void PageSelectContentType::onPhotos(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModePhotos);
}

void PageSelectContentType::onAudioVideo(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModeAudioVideo);
}

void PageSelectContentType::onFiles(wxCommandEvent& event)
{
    event.Skip();
    chooseOperation(KXController::kModeAllFiles);
}

// Leaves the controller's mode as it was; only the page changes.
void PageSelectContentType::onBack(wxCommandEvent&) { requestPage(WindowSetup::kPageMode); }

void PageSelectContentType::onHelp(wxCommandEvent&) { controller().openHelp(); }
