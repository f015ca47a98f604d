/*
 * Shows a modal about box with an icon beside a column of labels, a read-only notice and one
 * button. The constructor builds the controls with placeholder texts, and onInitDialog later gives
 * them styles, translated texts and the icon, so the box needs a running GUI controller by the
 * time it is shown. onOK ends the modal loop.
 */
#include "UI/DialogAbout.h"

#include "Application/GUIController.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "WXUtils/DialogKeys.h"
#include "WXUtils/SkinLoading.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxIMPLEMENT_DYNAMIC_CLASS(DialogAbout, wxDialog);

// The button is a child of FPanel, not of the dialog. Its click still arrives here because command
// events travel up through the parents.
wxBEGIN_EVENT_TABLE(DialogAbout, wxDialog)
    EVT_INIT_DIALOG(DialogAbout::onInitDialog)
    EVT_BUTTON(DialogAbout::kButtonOKId, DialogAbout::onOK)
wxEND_EVENT_TABLE()

namespace
{
const char* const kIconPath = "UI/Graphics/DialogAbout/Icon";
}

// Creates no window and no controls; it is there for wxWidgets' dynamic creation by class name.
DialogAbout::DialogAbout() = default;

// The identifier, position and style passed in are ignored in favour of fixed ones. Without
// wxCLOSE_BOX in the style, the title bar offers no close button.
DialogAbout::DialogAbout(wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size,
                         long)
{
    // Keeps command events from the controls from travelling on to the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    Create(parent, kWindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    // Escape closes it as its one button does.
    WXUtils::escapePresses(this, FButtonOK);
    // Fits the dialog to its contents, replacing the size passed in. This happens while the labels
    // still hold placeholders, and onInitDialog doesn't fit it again.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

DialogAbout::~DialogAbout() = default;

void DialogAbout::createControls()
{
    FMainSizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(FMainSizer);
    FBitmapIcon = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    FMainSizer->Add(FBitmapIcon, 0, wxALL, 5);
    FPanel = new wxPanel(this, kPanelId, wxDefaultPosition, wxSize(500, 400), wxNO_BORDER | wxTAB_TRAVERSAL, "panel");
    // Proportion 1 gives the panel the width that the icon leaves free.
    FMainSizer->Add(FPanel, 1, wxEXPAND, 0);

    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    FPanel->SetSizer(panelSizer);
    const auto label = [this](const char* text) {
        return new wxStaticText(FPanel, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    };
    FLabelHeader = label("LabelHeader");
    FLabelLine1 = label("LabelLine1");
    FLabelLine2 = label("LabelLine2");
    FLabelLine3 = label("LabelLine3");
    FLabelLine4 = label("LabelLine4");
    for (wxStaticText* line : {FLabelHeader, FLabelLine1, FLabelLine2, FLabelLine3})
        panelSizer->Add(line, 0, wxALL, 5);
    // Stretched across the panel, unlike the lines above, because this is the line that
    // onInitDialog wraps to the panel's width.
    panelSizer->Add(FLabelLine4, 0, wxEXPAND | wxALL, 5);
    FTextNotice = new wxTextCtrl(FPanel, kTextNoticeId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    panelSizer->Add(FTextNotice, 1, wxEXPAND | wxALL, 5);
    FButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(FButtonSizer, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    FButtonOK = new wxButton(FPanel, kButtonOKId, "ButtonOK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "button");
    FButtonSizer->Add(FButtonOK, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// Runs when the dialog is about to be shown, so it uses the language current at that moment and
// not the one at construction.
void DialogAbout::onInitDialog(wxInitDialogEvent& event)
{
    Application::GUIController* controller = Application::GUIController::instance();
    controller->applyStyle(this, "Main");
    controller->applyStyle(FLabelHeader, "LabelHeader");
    for (wxStaticText* line : {FLabelLine1, FLabelLine2, FLabelLine3, FLabelLine4})
        controller->applyStyle(line, "LabelGeneric");
    controller->applyStyle(FButtonOK, "TextButton");
    controller->applyStyle(FTextNotice, "AboutCopyright");
    FTextNotice->SetEditable(false);

    const auto text = [controller](const char* key) {
        return wxString(controller->translate(key, Application::Controller::noVariables()));
    };
    SetTitle(text("DialogAbout.Title"));
    FLabelHeader->SetLabel(text("DialogAbout.LabelHeader"));
    FLabelLine1->SetLabel(text("DialogAbout.LabelLine1"));
    FLabelLine2->SetLabel(text("DialogAbout.LabelLine2"));
    FLabelLine3->SetLabel(text("DialogAbout.LabelLine3"));
    FLabelLine4->SetLabel(text("DialogAbout.LabelLine4"));
    FButtonOK->SetLabel(text("DialogAbout.ButtonOK"));
    FTextNotice->SetValue(text("DialogAbout.CopyrightNotice"));

    // Branded data without an icon shows none rather than ending the program.
    OEM::Group& oem = controller->oem();
    if (oem.hasValue(kIconPath)) {
        FBitmapIcon->SetBitmap(WXUtils::loadBitmap(oem.value(kIconPath)));
    } else {
        KX_LOG(Log::llWarning) << "No OEM value " << kIconPath << ": the about box shows no icon";
    }

    // The first layout gives the panel its real width, which the wrap needs. Wrapping can add
    // lines to the label, so a second layout makes room for its new height.
    Layout();
    FLabelLine4->Wrap(FPanel->GetSize().GetWidth() - kLine4Margin);
    Layout();
    // Lets the default handling of wxDialog run as well, which transfers data to the controls.
    event.Skip();
}

// ShowModal returns this 4, not wxID_OK, so callers must not compare the result with wxID_OK.
void DialogAbout::onOK(wxCommandEvent&) { EndModal(4); }
