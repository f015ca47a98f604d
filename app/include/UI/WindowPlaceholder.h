#pragma once
// The window the program shows until the wizard exists: the product's name and version, a
// note on what this build does, and a Close button. Closing it ends the main loop.

#include <wx/frame.h>

class wxButton;
class wxPanel;
class wxStaticText;

class WindowPlaceholder : public wxFrame
{
public:
    static constexpr wxWindowID kWindowId = 9900;
    static constexpr wxWindowID kButtonCloseId = 9901;

    WindowPlaceholder();
    /// Creates the frame (400 x 300) with its controls, styles and texts.
    explicit WindowPlaceholder(wxWindow* parent);
    ~WindowPlaceholder() override;

    void createControls();
    void updateGraphics();
    void updateTexts();

    wxPanel* FPanel = nullptr;
    wxStaticText* FLabelHeader = nullptr;
    wxStaticText* FLabelText = nullptr;
    wxButton* FButtonClose = nullptr;

private:
    void onClose(wxCloseEvent& event);
    void onButtonClose(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(WindowPlaceholder);
    wxDECLARE_EVENT_TABLE();
};
