#pragma once
// Wizard page 2, after a content scan was chosen: photos, audio and video, all files, back to
// page 1, and help.

#include "UI/PageSelectButtons.h"

class PageSelectContentType : public PageSelectButtons
{
public:
    static constexpr wxWindowID kWindowId = 11100;
    static constexpr wxWindowID kButtonRecoverPhotosId = 11101;
    static constexpr wxWindowID kButtonRecoverAVId = 11102;
    static constexpr wxWindowID kButtonRecoverFilesId = 11103;
    static constexpr wxWindowID kButtonBackId = 11104;
    static constexpr wxWindowID kButtonHelpId = 11105;

    PageSelectContentType() = default;
    /// Only the parent and the size are used.
    PageSelectContentType(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                          long style = wxTAB_TRAVERSAL);

private:
    void onPhotos(wxCommandEvent& event);
    void onAudioVideo(wxCommandEvent& event);
    void onFiles(wxCommandEvent& event);
    void onBack(wxCommandEvent& event);
    void onHelp(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(PageSelectContentType);
    wxDECLARE_EVENT_TABLE();
};
