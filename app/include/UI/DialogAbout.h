#pragma once
// The about box: the product's icon, a header, four lines and a notice (the program's version
// and the libraries it uses with their licences), every text and image from the OEM data and
// the translations. The notice can be selected and copied, not edited. It ends only through
// OK, with 4.
//
// GUI thread only.

#include <wx/dialog.h>

class wxBoxSizer;
class wxButton;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class DialogAbout : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10800;
    static constexpr wxWindowID kTextNoticeId = 10801;
    static constexpr wxWindowID kButtonOKId = 10802;
    static constexpr wxWindowID kPanelId = 10803;
    /// The fourth line wraps this much narrower than the panel.
    static constexpr int kLine4Margin = 20;

    DialogAbout();
    /// The id, position and style are the class's own whatever is passed.
    DialogAbout(wxWindow* parent, wxWindowID id = kWindowId, const wxString& caption = "DialogAbout",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(500, 400),
                long style = wxCAPTION | wxTAB_TRAVERSAL);
    ~DialogAbout() override;

    void createControls();

    wxStaticBitmap* FBitmapIcon = nullptr;
    wxPanel* FPanel = nullptr;
    wxStaticText* FLabelHeader = nullptr;
    wxStaticText* FLabelLine1 = nullptr;
    wxStaticText* FLabelLine2 = nullptr;
    wxStaticText* FLabelLine3 = nullptr;
    wxStaticText* FLabelLine4 = nullptr;
    wxTextCtrl* FTextNotice = nullptr;
    wxButton* FButtonOK = nullptr;
    wxBoxSizer* FMainSizer = nullptr;
    wxBoxSizer* FButtonSizer = nullptr;

private:
    void onInitDialog(wxInitDialogEvent& event);
    void onOK(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(DialogAbout);
    wxDECLARE_EVENT_TABLE();
};
