#pragma once
// The second confirmation of a wipe: the device's model, size, identifier and mount points, and
// a field in which the user types the model ("WIPE" for a device without one). OK is enabled
// only while the typed text equals it exactly, so a hurried Return wipes nothing.

#include <wx/dialog.h>

#include <string>

class wxButton;
class wxStaticText;
class wxTextCtrl;

class DialogWipeModel : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 11300;
    static constexpr wxWindowID kTextId = 11301;
    /// The text wraps at this width (narrower only on a screen that is narrower still).
    static constexpr int kTextWidth = 400;

    /// text: the translated description of the device and what to type; expected: the text
    /// that must be typed.
    DialogWipeModel(wxWindow* parent, const wxString& title, const wxString& text, std::string expected);

    /// The typed text equals the expected one.
    [[nodiscard]] bool matches() const;

    wxStaticText* FLabel = nullptr;
    wxTextCtrl* FText = nullptr;
    wxButton* FButtonOK = nullptr;
    wxButton* FButtonCancel = nullptr;

private:
    void onText(wxCommandEvent& event);
    void onOK(wxCommandEvent& event);

    std::string FExpected;
};
