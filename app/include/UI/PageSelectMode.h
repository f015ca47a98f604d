#pragma once
// Wizard page 1: content scan, undelete, backup and wipe (or the drive tool, when the OEM
// asks for it), and help.

#include "UI/PageSelectButtons.h"

class PageSelectMode : public PageSelectButtons
{
public:
    static constexpr wxWindowID kWindowId = 11000;
    static constexpr wxWindowID kButtonContentScanId = 11001;
    static constexpr wxWindowID kButtonUndeleteId = 11002;
    static constexpr wxWindowID kButtonBackupMediaId = 11003;
    static constexpr wxWindowID kButtonWipeMediaId = 11004;
    static constexpr wxWindowID kButtonHelpId = 11005;

    PageSelectMode();
    /// Only the parent and the size are used.
    PageSelectMode(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                   long style = wxTAB_TRAVERSAL);

    /// OEM "Settings/WipeLaunchesDriveward", read at construction.
    bool FWipeLaunchesDriveward = false;

private:
    void onContentScan(wxCommandEvent& event);
    void onUndelete(wxCommandEvent& event);
    void onBackup(wxCommandEvent& event);
    void onWipe(wxCommandEvent& event);
    void onHelp(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(PageSelectMode);
    wxDECLARE_EVENT_TABLE();
};
