#pragma once
// The program's own modal message box: a text, a caption and the buttons the flags ask for,
// in the OEM look. Every question and notice of the program goes through it (the controller
// creates one per message). It decides nothing: it returns the flag of the pressed button,
// and only a button ends it (the close box and Alt+F4 do nothing; Escape presses Cancel, else
// No, else OK).
//
// GUI thread only.

#include <wx/dialog.h>

#include <map>

class wxBoxSizer;
class wxStaticText;

class DialogMessage : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10600;
    /// The buttons take the dialog's id plus this, plus one more per button.
    static constexpr int kFirstButtonOffset = 20;
    /// The button flags, as every message box of the program uses them.
    static constexpr int kYes = 2;
    static constexpr int kOK = 4;
    static constexpr int kNo = 8;
    static constexpr int kCancel = 16;
    /// The No button gets the keyboard focus (nothing without kNo).
    static constexpr int kFocusNo = 128;
    /// The text wraps at this width (narrower only on a screen that is narrower still).
    static constexpr int kTextWidth = 300;

    DialogMessage();
    /// The id, position and style are the class's own whatever is passed.
    DialogMessage(wxWindow* parent, wxWindowID id = kWindowId, const wxString& caption = "DialogMessage", const wxPoint& position = wxDefaultPosition,
                  const wxSize& size = wxSize(400, 300), long style = wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    ~DialogMessage() override;

    /// Shows the text modally with the buttons of the flags (always in the order Yes, No, OK,
    /// Cancel) and returns the flag of the pressed one. Flags that name none of the four give
    /// an OK button: without one the box could never close. Once per dialog.
    int showMessage(const wxString& text, const wxString& caption, int flags);

    void createControls();

    wxBoxSizer* FMainSizer = nullptr;
    wxBoxSizer* FMessageSizer = nullptr;
    wxStaticText* FLabelMessage = nullptr;
    wxBoxSizer* FButtonSizer = nullptr;
    /// Button window id to its flag.
    std::map<int, int> FButtonFlags;

private:
    void onButton(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);

    wxDECLARE_DYNAMIC_CLASS(DialogMessage);
    wxDECLARE_EVENT_TABLE();
};
