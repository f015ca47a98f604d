/*
 * Asks the user to accept a licence and reports the answer as wxID_OK or wxID_CANCEL from
 * ShowModal. The constructor builds the controls with placeholders; onInitDialog fills in the
 * translated labels and loads the agreement in the best matching language. The OK button follows
 * the check box, and a close request is vetoed where possible, so the user leaves through one of
 * the two buttons. The privacy address is looked up only when its link is clicked.
 */
#include "UI/DialogLicense.h"

#include "Application/GUIController.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "Translation/TranslationManager.h"
#include "WXUtils/DialogKeys.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(DialogLicense, wxDialog);

wxBEGIN_EVENT_TABLE(DialogLicense, wxDialog)
    EVT_INIT_DIALOG(DialogLicense::onInitDialog)
    EVT_CLOSE(DialogLicense::onClose)
    EVT_HYPERLINK(DialogLicense::kLinkPrivacyId, DialogLicense::onPrivacyLink)
    EVT_CHECKBOX(DialogLicense::kCheckAcceptId, DialogLicense::onAcceptChanged)
    EVT_BUTTON(DialogLicense::kButtonOKId, DialogLicense::onOK)
    EVT_BUTTON(DialogLicense::kButtonCancelId, DialogLicense::onCancel)
wxEND_EVENT_TABLE()

namespace
{
const std::string kTextGroup = "Settings/LicenseText/";
const char* const kPrivacyLinkPath = "Settings/PrivacyLink";

// An empty key is refused before the lookup, because the path would then be the bare group prefix
// and name no text.
bool hasText(const std::string& key)
{
    return !key.empty() && Application::Controller::instance()->oem().hasValue(kTextGroup + key);
}
}  // namespace

// For dynamic creation only: no window exists after it.
DialogLicense::DialogLicense() = default;

// The parent is ignored and the window is created without one, so the dialog stands on its own and
// is centred on the screen.
DialogLicense::DialogLicense(wxWindow*, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    Create(nullptr, kWindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    // Escape answers as Cancel does.
    WXUtils::escapePresses(this, FButtonCancel);
    Centre(wxBOTH);
}

DialogLicense::~DialogLicense() = default;

void DialogLicense::createControls()
{
    FMainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(FMainSizer);

    auto* headerRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(headerRow, 0, wxEXPAND | wxALL, 5);
    FLabelHeader = new wxStaticText(this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    headerRow->Add(FLabelHeader, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* subtitleRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(subtitleRow, 0, wxEXPAND | wxALL, 5);
    // A fixed spacer that indents the subtitle under the header.
    subtitleRow->Add(20, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FLabelSubtitle = new wxStaticText(this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    subtitleRow->Add(FLabelSubtitle, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    FHtmlAgreement = new wxHtmlWindow(this, kHtmlAgreementId, wxDefaultPosition, wxSize(200, 150),
                                      wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL, "htmlWindow");
    FMainSizer->Add(FHtmlAgreement, 1, wxEXPAND | wxALL, 5);

    FLinkSizer = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(FLinkSizer, 0, wxEXPAND | wxALL, 5);
    // The label is a placeholder until onInitDialog, but it can't be left out: wxHyperlinkCtrl
    // doesn't accept an empty label together with an empty URL.
    FLinkPrivacy = new wxHyperlinkCtrl(this, kLinkPrivacyId, "Label", wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                       wxHL_CONTEXTMENU | wxNO_BORDER | wxHL_ALIGN_LEFT, "hyperlink");
    FLinkSizer->Add(FLinkPrivacy, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The only stretching item in the row, so it pushes the check box to the right edge.
    FLinkSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FCheckAccept = new wxCheckBox(this, kCheckAcceptId, "Checkbox", wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "check");
    // Acceptance starts out as not given, which is why OK is disabled when the dialog opens.
    FCheckAccept->SetValue(false);
    FLinkSizer->Add(FCheckAccept, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    FButtonOK = new wxButton(this, kButtonOKId, "Button", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    buttonRow->Add(FButtonOK, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonCancel = new wxButton(this, kButtonCancelId, "Button", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                 "button");
    buttonRow->Add(FButtonCancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Goes from the exact language to the bare one and then to English: "pt_BR" becomes "pt-BR", then
// "pt", then "en". An empty id falls through to "en". That last key is returned without a check,
// so the caller must still ask whether its text exists.
std::string DialogLicense::chooseTextKey(const std::string& translationId)
{
    std::string key = translationId;
    // Only ids longer than two characters have a separator to replace; the guard also keeps the
    // write inside the string.
    if (key.size() > 2)
        key[2] = '-';
    if (!hasText(key))
        key = key.substr(0, 2);
    if (!hasText(key))
        key = "en";
    return key;
}

// A translated string takes precedence over the OEM value, so a language can have its own address.
// The result is empty when neither source gives one, and an OEM value that isn't a string counts
// as none.
std::string DialogLicense::privacyAddress()
{
    Application::Controller* controller = Application::Controller::instance();
    std::string address;
    OEM::Group& oem = controller->oem();
    if (oem.hasValue(kPrivacyLinkPath)) {
        const OEM::TypedValue& value = oem.value(kPrivacyLinkPath).getValue();
        if (value.kind() == OEM::vkString)
            address = value.asString();
    }
    if (controller->hasString("DialogLicense.PrivacyLink"))
        address = controller->translateUTF8("DialogLicense.PrivacyLink", Application::Controller::noVariables());
    return address;
}

// Styles and texts are set here and not in the constructor, so they follow the language in use
// when the dialog opens.
void DialogLicense::onInitDialog(wxInitDialogEvent& event)
{
    Application::GUIController* controller = Application::GUIController::instance();
    controller->applyStyle(this, "Main");
    controller->applyStyle(FLabelHeader, "LabelHeader");
    controller->applyStyle(FLabelSubtitle, "LabelGeneric");
    controller->applyStyle(FButtonOK, "TextButton");
    controller->applyStyle(FButtonCancel, "TextButton");
    controller->applyStyle(FCheckAccept, "Main");
    controller->applyStyle(FLinkPrivacy, "Main");

    const auto text = [controller](const char* key) {
        return wxString(controller->translate(key, Application::Controller::noVariables()));
    };
    SetTitle(text("DialogLicense.Title"));
    FLabelHeader->SetLabel(text("DialogLicense.LabelTitle1"));
    FLabelSubtitle->SetLabel(text("DialogLicense.LabelTitle2"));
    FButtonOK->SetLabel(text("DialogLicense.ButtonOK"));
    FButtonCancel->SetLabel(text("DialogLicense.ButtonCancel"));
    FCheckAccept->SetLabel(text("DialogLicense.CheckboxAccept"));
    FLinkPrivacy->SetLabel(text("DialogLicense.LinkPrivacy"));

    const Translation::TranslationManager* manager = controller->getTranslationManager();
    // Without a translation manager the id is empty, and the English text is used.
    const std::string key = chooseTextKey(manager ? manager->currentLanguage() : std::string());
    std::string page;
    OEM::Group& oem = controller->oem();
    if (oem.hasValue(kTextGroup + key)) {
        const OEM::TypedValue& value = oem.value(kTextGroup + key).getValue();
        // The agreement is stored as a blob. Another kind of value, or a blob of size zero, leaves
        // the page empty without a warning.
        if (value.kind() == OEM::vkBlob && value.blobSize() != 0)
            page.assign(reinterpret_cast<const char*>(value.blobData()), value.blobSize());
    } else {
        // Branded data without the fallback text: an empty page rather than the end of the
        // program at its start.
        KX_LOG(Log::llWarning) << "No OEM value " << kTextGroup << key << ": the agreement page stays empty";
    }
    // The bytes have to be UTF-8: FromUTF8 returns an empty string for invalid input, and the page
    // would then be blank.
    FHtmlAgreement->SetPage(wxString::FromUTF8(page.data(), page.size()));

    // Brings the button in line with the check box before the first click; from then on
    // onAcceptChanged does it.
    FButtonOK->Enable(FCheckAccept->IsChecked());
    // The new link and check box labels differ in width from the placeholders, so the row is
    // arranged again.
    FLinkSizer->Layout();
    event.Skip();
}

// Works in both directions: clearing the box disables OK again.
void DialogLicense::onAcceptChanged(wxCommandEvent& event)
{
    FButtonOK->Enable(FCheckAccept->IsChecked());
    event.Skip();
}

// Reached only while the box is ticked, since a disabled button sends no click. EndModal doesn't
// destroy the dialog, so the event can still be used after it.
void DialogLicense::onOK(wxCommandEvent& event)
{
    EndModal(wxID_OK);
    event.Skip();
}

// Needs no tick in the box: refusing is possible at any time. Escape ends here too, through the
// button it presses.
void DialogLicense::onCancel(wxCommandEvent& event)
{
    EndModal(wxID_CANCEL);
    event.Skip();
}

// Looks the address up on each click and leaves the dialog open. Without an address the click is
// only logged, and a failure to open it is ignored.
void DialogLicense::onPrivacyLink(wxHyperlinkEvent&)
{
    // Consumed: the control's own URL is empty and must not be opened.
    const std::string address = privacyAddress();
    if (address.empty()) {
        KX_LOG(Log::llWarning) << "No privacy address: OEM " << kPrivacyLinkPath << " is missing or not a text";
        return;
    }
    (void)Application::GUIController::instance()->desktop().shellOpen(address);
}

// Keeps a close request from ending the dialog without an answer. A forced close can't be vetoed,
// and wxWidgets asserts if Veto is called on one, hence the test.
void DialogLicense::onClose(wxCloseEvent& event)
{
    if (event.CanVeto())
        event.Veto();
}
