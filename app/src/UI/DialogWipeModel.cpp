/*
 * Builds a modal dialog that accepts a wipe only after the user has typed an expected text
 * exactly. The constructor lays out the explanation, the input line and the two buttons, with OK
 * disabled. Each edit runs onText, which switches OK on or off through matches; OK, or Return in
 * the input line, runs onOK, which asks matches again before it ends the dialog with wxID_OK.
 */
#include "UI/DialogWipeModel.h"

#include "Application/Controller.h"
#include "WXUtils/TextFitting.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

DialogWipeModel::DialogWipeModel(wxWindow* parent, const wxString& title, const wxString& text, std::string expected)
    : wxDialog(parent, kWindowId, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL,
               "dialog"),
      FExpected(std::move(expected))
{
    // Without a controller the buttons still get a label, taken from the fallback text.
    Application::Controller* controller = Application::Controller::instance();
    const auto label = [controller](const char* key, const char* fallback) {
        return controller ? wxString(controller->translate(key, Application::Controller::noVariables()))
                          : wxString(fallback);
    };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    FLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    // The text names the device as the disk reports itself (any length, any characters): it
    // is wrapped, shown as it stands ("&" stays "&"), and never wider or taller than the screen.
    const wxRect screen = WXUtils::displayWorkArea(parent);
    // Keeps the text clear of the screen's edges: a work area 300 pixels wide allows at most 260,
    // and a tiny one still gives 1 instead of a negative width.
    const int width = std::max(1, std::min(kTextWidth, screen.width - 40));
    const int maxLines = std::max(1, (screen.height - 200) / std::max(1, FLabel->GetCharHeight()));
    WXUtils::setWrappedLabel(FLabel, text, width, maxLines);
    sizer->Add(FLabel, 0, wxALL | wxEXPAND, 10);
    FText = new wxTextCtrl(this, kTextId, wxEmptyString, wxDefaultPosition, wxSize(300, -1), wxTE_PROCESS_ENTER);
    sizer->Add(FText, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    FButtonOK = new wxButton(this, wxID_OK, label("MessageBox.Ok", "OK"));
    FButtonCancel = new wxButton(this, wxID_CANCEL, label("MessageBox.Cancel", "Cancel"));
    buttons->Add(FButtonOK, 0, wxALL, 5);
    buttons->Add(FButtonCancel, 0, wxALL, 5);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizerAndFit(sizer);
    // Cancel has the focus and is the default: Return alone never wipes.
    FButtonOK->Disable();
    FButtonCancel->SetDefault();
    FText->SetFocus();
    FText->Bind(wxEVT_TEXT, &DialogWipeModel::onText, this);
    FText->Bind(wxEVT_TEXT_ENTER, &DialogWipeModel::onOK, this);
    FButtonOK->Bind(wxEVT_BUTTON, &DialogWipeModel::onOK, this);
    Centre(wxBOTH);
    WXUtils::refitWhenShown(this);
}

// Compares the UTF-8 bytes, so case, spaces and accents must all agree; nothing is trimmed.
bool DialogWipeModel::matches() const { return FText->GetValue().utf8_string() == FExpected; }

void DialogWipeModel::onText(wxCommandEvent&) { FButtonOK->Enable(matches()); }

void DialogWipeModel::onOK(wxCommandEvent&)
{
    // Return in the input line gets here even while OK is disabled, so the test is repeated. On a
    // mismatch the dialog stays open.
    if (matches())
        EndModal(wxID_OK);
}
