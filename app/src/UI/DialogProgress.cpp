/*
 * Shows the progress of a running operation in a modal dialog and passes on the user's wish to
 * stop it. runModal chooses icon and texts by mode, sizes the dialog and blocks in ShowModal,
 * while updateProgress changes the bar and labels. Cancel, Escape and a close from the window
 * manager do not end the dialog; they call FCancelHandler if one is set. The end comes through
 * finish, which sets FAllowClose and gives ShowModal its result. finish can refuse, so its caller
 * must look at the answer.
 */
#include "UI/DialogProgress.h"

#include "Application/ControllerProgress.h"
#include "Application/KXController.h"
#include "OEM/Group.h"
#include "OEM/TypedValue.h"
#include "OEM/Value.h"
#include "WXUtils/DialogKeys.h"
#include "WXUtils/SkinLoading.h"
#include "WXUtils/TextFitting.h"

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(DialogProgress, wxDialog);

wxBEGIN_EVENT_TABLE(DialogProgress, wxDialog)
    EVT_CLOSE(DialogProgress::onClose)
    EVT_BUTTON(DialogProgress::kCancelId, DialogProgress::onCancel)
wxEND_EVENT_TABLE()

namespace
{
// Ends with a slash because names such as "BorderWidth" are appended directly to form the keys of
// the OEM values.
const std::string kGraphics = "UI/Graphics/DialogProgress/";
}

// For creation by class name; it leaves the dialog without a window or controls.
DialogProgress::DialogProgress() = default;

// Id, position and style are ignored in favour of fixed ones. The caption has no close box, though
// a window manager may still send a close event, which onClose handles.
DialogProgress::DialogProgress(wxWindow* parent, wxWindowID, const wxString& title, const wxPoint&,
                               const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, kWindowId, title, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    // Escape presses Cancel: it asks the operation to stop, as the button does.
    WXUtils::escapePresses(this, FCancelButton);
    Centre(wxBOTH);
}

DialogProgress::~DialogProgress() = default;

// Lays out an icon column, a column of texts with the gauge and Cancel, and an empty right margin.
// Needs the controller for the margin width, the button images and the styles. Mode-dependent
// content is left to runModal.
void DialogProgress::createControls()
{
    KXController* controller = KXController::instance();
    FMainSizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(FMainSizer);

    auto* left = new wxBoxSizer(wxVERTICAL);
    FMainSizer->Add(left, 0, wxALL, 0);
    // Has no picture yet; runModal loads the one for its mode.
    FIcon = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    left->Add(FIcon, 0, wxALL | wxALIGN_CENTER_HORIZONTAL | wxFIXED_MINSIZE, kSideBorder);

    auto* right = new wxBoxSizer(wxVERTICAL);
    FMainSizer->Add(right, 1, wxEXPAND, 5);
    FHeader = new wxStaticText(this, wxID_STATIC, wxGetTranslation("LabelHeader"), wxDefaultPosition, wxDefaultSize,
                               0, "staticText");
    right->Add(FHeader, 0, wxTOP | wxBOTTOM, 10);
    FWaitMessage = new wxStaticText(this, wxID_STATIC, wxGetTranslation("LabelWait"), wxDefaultPosition,
                                    wxDefaultSize, 0, "staticText");
    right->Add(FWaitMessage, 0, wxTOP | wxBOTTOM, 10);
    // Without automatic resizing the label keeps the full width the sizer gives it, so the text
    // stays centred as it changes from one digit to three.
    FPercentLabel = new wxStaticText(this, wxID_STATIC, wxGetTranslation("LabelPercent"), wxDefaultPosition,
                                     wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
    right->Add(FPercentLabel, 0, wxEXPAND | wxTOP, 5);
    // The range of 100 matches the percent values that updateProgress sets.
    FGauge = new wxGauge(this, kGaugeId, 100, wxDefaultPosition, wxSize(-1, 30), wxGA_HORIZONTAL,
                         wxDefaultValidator, "gauge");
    right->Add(FGauge, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    FTimeLabel = new wxStaticText(this, wxID_STATIC, wxGetTranslation("LabelETA"), wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE, "staticText");
    right->Add(FTimeLabel, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    FUnreadableLabel = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                        wxST_NO_AUTORESIZE, "staticText");
    right->Add(FUnreadableLabel, 0, wxEXPAND | wxTOP | wxBOTTOM, 5);
    // A hidden control takes no room in the sizer; updateProgress shows it at the first unreadable
    // block.
    FUnreadableLabel->Hide();
    // The stretching spacer takes the spare height and so keeps Cancel at the bottom.
    right->Add(5, 5, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* cancelColumn = new wxBoxSizer(wxVERTICAL);
    right->Add(cancelColumn, 0, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 5);
    FCancelButton = new wxBitmapButton(this, kCancelId, wxNullBitmap, wxDefaultPosition, wxSize(100, -1),
                                       wxBU_AUTODRAW | wxBU_BOTTOM, wxDefaultValidator, "button");
    cancelColumn->Add(FCancelButton, 0, wxALL | wxEXPAND, 10);
    FCancelCaption = new wxStaticText(this, wxID_STATIC, wxGetTranslation("LabelCancel"), wxDefaultPosition,
                                      wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
    cancelColumn->Add(FCancelCaption, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

    // The icon column and the right margin have the same width.
    const OEM::TypedValue& border = controller->oem().value(kGraphics + "BorderWidth").getValue();
    // A value of another kind gives -1, which sets no minimum width for the icon and which
    // fitTexts counts as 0.
    const int borderWidth = border.kind() == OEM::vkInt32 ? border.asInt32() : -1;
    FBorderWidth = borderWidth;
    FIcon->SetMinSize(wxSize(borderWidth, -1));
    FMainSizer->Add(borderWidth, 5, 0, wxALL | wxALIGN_CENTER_VERTICAL, kSideBorder);

    WXUtils::loadButtonImages(FCancelButton, controller->oem().group(kGraphics + "ButtonCancel"));

    controller->applyStyle(this, "Main");
    controller->applyStyle(FCancelButton, "TextButton");
    controller->applyStyle(FCancelCaption, "TextButton");
    controller->applyStyle(FHeader, "LabelHeader");
    controller->applyStyle(FWaitMessage, "LabelGeneric");
    controller->applyStyle(FPercentLabel, "LabelGeneric");
    controller->applyStyle(FTimeLabel, "LabelGeneric");
    controller->applyStyle(FUnreadableLabel, "LabelGeneric");
}

// The mode becomes part of the keys: "Copy" would give the icon "IconCopy" and the title
// "DialogProgress.Copy.Title". The labels get their first real texts before fitTexts measures the
// dialog. Returns the code given to finish.
int DialogProgress::runModal(const std::string& mode, const Translation::VariableSet& deviceVariables)
{
    KXController* controller = KXController::instance();
    FMode = mode;
    FIcon->SetBitmap(WXUtils::loadBitmap(controller->oem().value(kGraphics + "Icon" + mode)));
    const std::string texts = "DialogProgress." + mode;
    SetTitle(controller->translate(texts + ".Title", deviceVariables));
    FCancelCaption->SetLabel(controller->translate("DialogProgress.ButtonCancel", Application::Controller::noVariables()) +
                             L"   ");
    // Replaces the placeholder labels with 0 percent and no time estimate, so that they never
    // appear on screen.
    updateProgress(0, Application::ProgressFigures::kNoEstimate);
    fitTexts(controller->translate(texts + ".Header", deviceVariables),
             controller->translate(texts + ".WaitMessage", deviceVariables));
    WXUtils::refitWhenShown(this);
    return runModalAgain();
}

// Shows the dialog once more with the icon, texts and progress it already has. FAllowClose is
// reset because an earlier finish left it true, and a close event would then get past onClose.
int DialogProgress::runModalAgain()
{
    FAllowClose = false;
    return ShowModal();
}

// The width comes from the dialog's present client area, so the dialog must have its initial size
// before this runs.
void DialogProgress::fitTexts(const wxString& header, const wxString& waitMessage)
{
    // The texts column is what the icon column and the right margin leave of the width; the
    // texts wrap to it (a device name may be one long word), and the dialog grows in height to
    // show every line, within the screen.
    const int sideColumns = 2 * (std::max(FBorderWidth, 0) + 2 * kSideBorder);
    const int width = std::max(kSmallestTextWidth, GetClientSize().GetWidth() - sideColumns);
    const wxRect screen = WXUtils::displayWorkArea(this);
    // Allows each of the two texts about a quarter of the screen height: 1000 pixels and a
    // character height of 20 give 1000 / 80 = 12 lines. The rest is for the gauge, the labels and
    // Cancel.
    const int maxLines = std::max(1, screen.height / (4 * std::max(1, FWaitMessage->GetCharHeight())));
    WXUtils::setWrappedLabel(FHeader, header, width, maxLines);
    WXUtils::setWrappedLabel(FWaitMessage, waitMessage, width, maxLines);
    Layout();
    const wxSize fitted = GetSizer()->ComputeFittingWindowSize(this);
    const wxSize present = GetSize();
    // Grows but does not shrink: a present size of 480 x 300 and a fitted one of 450 x 380 give
    // 480 x 380, cut to the screen if needed.
    SetSize(wxDefaultCoord, wxDefaultCoord, std::min(std::max(present.x, fitted.x), screen.width),
            std::min(std::max(present.y, fitted.y), screen.height), wxSIZE_USE_EXISTING);
    Layout();
    Centre(wxBOTH);
}

// Sets the bar first, then the labels from one set of variables. The seconds go to the translation
// unchanged, kNoEstimate included.
void DialogProgress::updateProgress(int percent, int secondsRemaining, uint64_t unreadableBlocks)
{
    // Holds back repainting until the method returns, so that the bar and the labels change
    // together without flicker.
    wxWindowUpdateLocker frozen(this);
    // The controller clamps already; a caller that does not still gets a sane bar and label.
    percent = std::clamp(percent, 0, 100);
    FGauge->SetValue(percent);
    Translation::VariableSet variables;
    variables.set("Percent", int32_t(percent));
    variables.set("SecondsRemaining", int32_t(secondsRemaining));
    KXController* controller = KXController::instance();
    FPercentLabel->SetLabel(controller->translate("DialogProgress.LabelPercent", variables));
    FTimeLabel->SetLabel(controller->translate("DialogProgress.LabelETA", variables));
    // A failing card: the user sees at once that parts of it cannot be read.
    if (unreadableBlocks != 0) {
        variables.set("ErrorBlocks", unreadableBlocks);
        FUnreadableLabel->SetLabel(controller->translate("DialogProgress.LabelUnreadable", variables));
        // A new layout is needed just once, when the label first takes up room; later calls
        // replace its text. A count of 0 leaves the label as it is.
        if (!FUnreadableLabel->IsShown()) {
            FUnreadableLabel->Show();
            Layout();
        }
    }
}

// Ends the modal loop with the given code. False means that nothing was done and the dialog is
// still in its present state, so the caller has to try again later.
bool DialogProgress::finish(int code)
{
    if (!IsModal())
        return false;
    // Modal loops are nested: while another dialog, such as a message box, runs its own loop, this
    // one must not be ended beneath it.
    for (const wxWindow* window : wxTopLevelWindows) {
        const auto* dialog = dynamic_cast<const wxDialog*>(window);
        if (dialog && dialog != this && dialog->IsModal())
            return false;
    }
    // Set before EndModal, so that a close event that follows is let through by onClose.
    FAllowClose = true;
    EndModal(code);
    return true;
}

// Asks for a stop and leaves the dialog open until finish is called. Repeated presses call the
// handler again, so it must cope with that.
void DialogProgress::onCancel(wxCommandEvent& event)
{
    event.Skip();
    if (FCancelHandler)
        FCancelHandler();
}

// After finish the event goes on to the default handling. Before that it is vetoed where possible,
// and the stop request is made even where it cannot be vetoed.
void DialogProgress::onClose(wxCloseEvent& event)
{
    if (FAllowClose) {
        event.Skip();
        return;
    }
    // The dialog ends only when its worker has: a close from the window manager asks the
    // worker to stop, as Cancel does.
    if (event.CanVeto())
        event.Veto();
    if (FCancelHandler)
        FCancelHandler();
}
