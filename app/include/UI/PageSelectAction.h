#pragma once
// Wizard page 3, the first page when undelete is not offered: photos, audio and video, all
// files, backup, wipe, help, and exit. With OEM "Settings/VideoOnly" only video, backup, wipe
// and help, as wide buttons.

#include "UI/PageSelectButtons.h"

class PageSelectAction : public PageSelectButtons
{
public:
    static constexpr wxWindowID kWindowId = 10100;
    static constexpr wxWindowID kButtonRecoverPhotosId = 10101;
    static constexpr wxWindowID kButtonRecoverAVId = 10102;
    static constexpr wxWindowID kButtonRecoverFilesId = 10103;
    static constexpr wxWindowID kButtonBackupMediaId = 10104;
    static constexpr wxWindowID kButtonWipeMediaId = 10105;
    static constexpr wxWindowID kButtonHelpId = 10106;
    static constexpr wxWindowID kButtonExitId = 10107;

    PageSelectAction();
    /// Only the parent and the size are used.
    PageSelectAction(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                     long style = wxTAB_TRAVERSAL);

    /// OEM "Settings/VideoOnly", read at construction.
    bool FVideoOnly = false;

private:
    void onPhotos(wxCommandEvent& event);
    void onAudioVideo(wxCommandEvent& event);
    void onFiles(wxCommandEvent& event);
    void onBackup(wxCommandEvent& event);
    void onWipe(wxCommandEvent& event);
    void onHelp(wxCommandEvent& event);
    void onExit(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(PageSelectAction);
    wxDECLARE_EVENT_TABLE();
};
