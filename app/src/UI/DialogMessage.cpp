#include "UI/DialogMessage.h"

#include "Application/GUIController.h"
#include "WXUtils/DialogKeys.h"
#include "WXUtils/TextFitting.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(DialogMessage, wxDialog);

wxBEGIN_EVENT_TABLE(DialogMessage, wxDialog)
    EVT_CLOSE(DialogMessage::onClose)
wxEND_EVENT_TABLE()

namespace
{
struct ButtonKind
{
    int FFlag;
    const char* FTextKey;
};
// The order on screen, whatever the numeric order of the flags.
const ButtonKind kButtons[] = {
    {DialogMessage::kYes, "MessageBox.Yes"},
    {DialogMessage::kNo, "MessageBox.No"},
    {DialogMessage::kOK, "MessageBox.Ok"},
    {DialogMessage::kCancel, "MessageBox.Cancel"},
};
// Height kept free for the title bar, the borders and the button row when the text is cut to
// fit the screen.
constexpr int kReservedHeight = 160;
}  // namespace

DialogMessage::DialogMessage() = default;

DialogMessage::DialogMessage(wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&,
                             const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    Create(parent, kWindowId, caption, wxDefaultPosition, size, wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL, "dialog");
    // Escape presses the button that backs out (showMessage names it); nothing until then.
    SetEscapeId(wxID_NONE);
    createControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

DialogMessage::~DialogMessage() { FButtonFlags.clear(); }

void DialogMessage::createControls()
{
    FMainSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(FMainSizer);
    FMessageSizer = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(FMessageSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FLabelMessage = new wxStaticText(this, wxID_STATIC, "LabelMessage", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    FMessageSizer->Add(FLabelMessage, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    FMainSizer->Add(FButtonSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

int DialogMessage::showMessage(const wxString& text, const wxString& caption, int flags)
{
    Application::GUIController* controller = Application::GUIController::instance();
    controller->applyStyle(this, "Main");
    controller->applyStyle(FLabelMessage, "Main");

    if ((flags & (kYes | kNo | kOK | kCancel)) == 0)
        flags |= kOK;
    int nextId = GetId() + kFirstButtonOffset;
    wxButton* focused = nullptr;
    for (const ButtonKind& kind : kButtons) {
        if ((flags & kind.FFlag) == 0)
            continue;
        auto* button = new wxButton(this, nextId, controller->translate(kind.FTextKey, Application::Controller::noVariables()),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
        FButtonSizer->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        if (kind.FFlag == kNo && (flags & kFocusNo) != 0)
            focused = button;
        button->Bind(wxEVT_BUTTON, &DialogMessage::onButton, this);
        FButtonFlags[nextId] = kind.FFlag;
        controller->applyStyle(button, "TextButton");
        ++nextId;
        if (!focused)
            focused = button;
    }
    // Escape answers as Cancel, else No, else OK would: the answer that backs out.
    for (const int flag : {kCancel, kNo, kOK}) {
        const auto found = std::find_if(FButtonFlags.begin(), FButtonFlags.end(),
                                        [flag](const auto& entry) { return entry.second == flag; });
        if (found != FButtonFlags.end()) {
            WXUtils::escapePresses(this, FindWindow(found->first));
            break;
        }
    }
    // The first button has the focus unless No asked for it; set here rather than left to the
    // desktop, so that Return presses a button whether or not a window manager activates the box.
    focused->SetFocus();

    SetTitle(caption);
    SetSize(wxDefaultCoord, wxDefaultCoord, kTextWidth, wxDefaultCoord, wxSIZE_USE_EXISTING);
    // The text may carry names read from a disk: "&" stays "&", and neither a long word nor a
    // long text makes the box wider or taller than the screen.
    const wxRect workArea = WXUtils::displayWorkArea(this);
    const int width = std::max(1, std::min(kTextWidth, workArea.width - 40));
    const int lineHeight = std::max(1, FLabelMessage->GetCharHeight());
    int maxLines = std::max(1, (workArea.height - kReservedHeight) / lineHeight);
    // The label's real line spacing is known only once it is laid out: a box still taller than
    // the screen is cut by the lines it has too many.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool truncated = WXUtils::setWrappedLabel(FLabelMessage, text, width, maxLines, true);
        FMessageSizer->Layout();
        FButtonSizer->Layout();
        FMainSizer->Layout();
        Layout();
        Fit();
        const int excess = GetSize().y - workArea.height;
        if (!truncated || excess <= 0 || maxLines == 1)
            break;
        maxLines = std::max(1, maxLines - excess / lineHeight - 1);
    }
    Centre(wxBOTH);
    WXUtils::refitWhenShown(this);
    return ShowModal();
}

void DialogMessage::onButton(wxCommandEvent& event)
{
    const auto found = FButtonFlags.find(event.GetId());
    if (found != FButtonFlags.end())
        EndModal(found->second);
}

void DialogMessage::onClose(wxCloseEvent& event)
{
    if (event.CanVeto())
        event.Veto();
}
