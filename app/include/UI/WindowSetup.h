#pragma once
// The wizard: a logo, a header line and a bordered panel holding one page at a time (mode,
// content type, action, device). A page never replaces itself: its buttons store the page
// that should come next in FRequestedPage, and the wizard builds it at its next idle event,
// rescanning the devices (behind the scanning dialog) before every device page. Each switch
// builds a fresh page; nothing of the previous one is kept.
//
// Closing the wizard goes to KXController::returnToWizard, which ends the program unless a
// results window is shown. GUI thread only.

#include <wx/dialog.h>

class PageSelectAction;
class PageSelectContentType;
class PageSelectDevice;
class PageSelectMode;
class wxBoxSizer;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;

class WindowSetup : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10000;
    static constexpr wxWindowID kPagePanelId = 10001;
    enum EPage : int
    {
        kPageNone = 0,
        kPageMode = 1,
        kPageContentType = 2,
        kPageAction = 3,
        kPageDevice = 4,
    };

    WindowSetup();
    /// Only the caption and the size are used: the wizard has no parent and its own id and
    /// style.
    WindowSetup(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style = 0);
    ~WindowSetup() override;

    void createControls();
    void updateGraphics();
    /// The caption, the header of the shown page and every text of the page.
    void updateTexts();
    /// Switches to FRequestedPage.
    void showPage();
    /// The device page (when shown) rescans and refills its list at its next idle event.
    void notifyDeviceChange();
    /// The page on screen, or null.
    [[nodiscard]] class WizardPage* currentPage() const;
    /// The translation key of a page's header; empty for none.
    [[nodiscard]] static const char* headerKey(int page);

    wxStaticBitmap* FLogo = nullptr;
    wxStaticText* FLabelHeader = nullptr;
    wxPanel* FPagePanel = nullptr;
    wxBoxSizer* FPageSizer = nullptr;
    int FRequestedPage = kPageAction;
    int FShownPage = kPageNone;
    PageSelectMode* FPageSelectMode = nullptr;
    PageSelectContentType* FPageSelectContentType = nullptr;
    PageSelectAction* FPageSelectAction = nullptr;
    PageSelectDevice* FPageSelectDevice = nullptr;

private:
    void onIdle(wxIdleEvent& event);
    void onClose(wxCloseEvent& event);

    /// A page switch is running: the device rescan inside it opens a modal loop whose idle
    /// events reach this window again.
    bool FSwitching = false;

    wxDECLARE_DYNAMIC_CLASS(WindowSetup);
    wxDECLARE_EVENT_TABLE();
};
