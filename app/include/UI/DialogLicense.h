#pragma once
// The end-user agreement, shown before the wizard when the OEM data asks for it: the HTML text
// of the current language from the OEM data, a link to the privacy statement (opened by the
// desktop while the dialog stays open) and an accept box that OK needs. It ends only through
// OK (wxID_OK) or Cancel (wxID_CANCEL): the title bar has no close box and other close
// requests are refused.
//
// GUI thread only.

#include <wx/dialog.h>

#include <string>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxHtmlWindow;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxStaticText;

class DialogLicense : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 11200;
    static constexpr wxWindowID kHtmlAgreementId = 11201;
    static constexpr wxWindowID kLinkPrivacyId = 11202;
    static constexpr wxWindowID kCheckAcceptId = 11203;
    static constexpr wxWindowID kButtonOKId = 11204;
    static constexpr wxWindowID kButtonCancelId = 11205;

    DialogLicense();
    /// Always a top-level window of its own: the parent, id, position and style passed are not
    /// used. The dialog keeps the size given.
    DialogLicense(wxWindow* parent, wxWindowID id = kWindowId, const wxString& caption = "DialogLicense",
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(500, 400),
                  long style = wxCAPTION | wxTAB_TRAVERSAL);
    ~DialogLicense() override;

    void createControls();

    /// The language key of the agreement text for a translation id: "de/at" gives "de-at" when
    /// the OEM data has a text under it, else "de" when it has that one, else "en".
    [[nodiscard]] static std::string chooseTextKey(const std::string& translationId);
    /// The address the privacy link opens: the translation "DialogLicense.PrivacyLink" when
    /// there is one, else OEM "Settings/PrivacyLink" (empty when it is missing or no text).
    [[nodiscard]] static std::string privacyAddress();

    wxStaticText* FLabelHeader = nullptr;
    wxStaticText* FLabelSubtitle = nullptr;
    wxHtmlWindow* FHtmlAgreement = nullptr;
    wxBoxSizer* FLinkSizer = nullptr;
    wxHyperlinkCtrl* FLinkPrivacy = nullptr;
    wxCheckBox* FCheckAccept = nullptr;
    wxButton* FButtonOK = nullptr;
    wxButton* FButtonCancel = nullptr;
    wxBoxSizer* FMainSizer = nullptr;

private:
    void onInitDialog(wxInitDialogEvent& event);
    void onClose(wxCloseEvent& event);
    void onPrivacyLink(wxHyperlinkEvent& event);
    void onAcceptChanged(wxCommandEvent& event);
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(DialogLicense);
    wxDECLARE_EVENT_TABLE();
};
