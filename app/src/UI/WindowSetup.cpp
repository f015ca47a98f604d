/*
 * Runs a setup wizard as one dialog that holds a single page at a time. A page change is a
 * request: when FRequestedPage differs from FShownPage, onIdle() calls showPage(), which deletes
 * the old page, builds the new one and refits the dialog. currentPage() gives the refresh methods
 * the page now held, and closing the window is handed to the controller.
 */
#include "UI/WindowSetup.h"

#include "Application/KXController.h"
#include "OEM/Group.h"
#include "UI/PageSelectAction.h"
#include "UI/PageSelectContentType.h"
#include "UI/PageSelectDevice.h"
#include "UI/PageSelectMode.h"
#include "WXUtils/SkinLoading.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(WindowSetup, wxDialog);

wxBEGIN_EVENT_TABLE(WindowSetup, wxDialog)
    EVT_CLOSE(WindowSetup::onClose)
    EVT_IDLE(WindowSetup::onIdle)
wxEND_EVENT_TABLE()

WindowSetup::WindowSetup() = default;

// The parent, id, position and style arguments are ignored: the dialog is created as a top-level
// window without a parent.
WindowSetup::WindowSetup(wxWindow*, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(nullptr, kWindowId, caption, wxDefaultPosition, size,
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL, "dialog");
    createControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

WindowSetup::~WindowSetup() = default;

// An unknown page value gives an empty string rather than null, so callers can build a std::string
// from the result and test empty().
const char* WindowSetup::headerKey(int page)
{
    switch (page) {
    case kPageMode:
        return "WindowSetup.HeaderSelectMode";
    case kPageContentType:
        return "WindowSetup.HeaderSelectContentType";
    case kPageAction:
        return "WindowSetup.HeaderSelectAction";
    case kPageDevice:
        return "WindowSetup.HeaderSelectDevice";
    default:
        return "";
    }
}

void WindowSetup::createControls()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    FLogo = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    sizer->Add(FLogo, 0, wxEXPAND | wxALL, 5);
    FLabelHeader = new wxStaticText(this, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(FLabelHeader, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FPagePanel = new wxPanel(this, kPagePanelId, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxTAB_TRAVERSAL,
                             "panel");
    sizer->Add(FPagePanel, 0, wxEXPAND | wxALL, 5);
    FPageSizer = new wxBoxSizer(wxVERTICAL);
    FPagePanel->SetSizer(FPageSizer);
    // No page exists yet, so these two calls reach just the dialog's own controls; showPage()
    // refreshes the page it creates.
    updateGraphics();
    updateTexts();
    FRequestedPage = KXController::instance()->oemFlag("Settings/UndeleteEnabled") ? kPageMode : kPageAction;
    // Called directly rather than left to onIdle(). It makes both page fields equal, so the next
    // idle event has nothing to switch unless another page is requested.
    showPage();
}

void WindowSetup::updateGraphics()
{
    KXController* controller = KXController::instance();
    FLogo->SetBitmap(WXUtils::loadBitmap(controller->oem().value("UI/Graphics/WindowSetup/Logo")));
    controller->applyStyle(FLabelHeader, "LabelHeader");
    controller->applyStyle(this, "Main");
    controller->applyStyle(FPagePanel, "Main");
    if (WizardPage* page = currentPage())
        page->updateGraphics();
}

void WindowSetup::updateTexts()
{
    KXController* controller = KXController::instance();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    // The header of the page on screen, so that a change of language renews it too.
    const std::string header = headerKey(FShownPage);
    FLabelHeader->SetLabel(header.empty() ? wxString() : wxString(controller->translate(header, none)));
    SetTitle(controller->translate("WindowSetup.Title", none));
    if (WizardPage* page = currentPage())
        page->updateTexts();
    Layout();
}

void WindowSetup::showPage()
{
    KXController* controller = KXController::instance();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    // Recorded first: if FRequestedPage changes while the page is being built, the two fields
    // differ again and a later idle event makes that switch.
    FShownPage = FRequestedPage;
    FPagePanel->Freeze();
    // Passing true deletes the page windows as well, so the four pointers must be cleared before
    // currentPage() or notifyDeviceChange() can use them.
    FPageSizer->Clear(true);
    FPageSelectMode = nullptr;
    FPageSelectContentType = nullptr;
    FPageSelectAction = nullptr;
    FPageSelectDevice = nullptr;

    WizardPage* page = nullptr;
    const wxSize pageSize(400, 300);
    const std::string header = headerKey(FShownPage);
    if (!header.empty())
        FLabelHeader->SetLabel(controller->translate(header, none));
    switch (FShownPage) {
    case kPageMode:
        page = FPageSelectMode = new PageSelectMode(FPagePanel, wxID_ANY, wxDefaultPosition, pageSize);
        break;
    case kPageContentType:
        page = FPageSelectContentType = new PageSelectContentType(FPagePanel, wxID_ANY, wxDefaultPosition, pageSize);
        break;
    case kPageAction:
        page = FPageSelectAction = new PageSelectAction(FPagePanel, wxID_ANY, wxDefaultPosition, pageSize);
        break;
    case kPageDevice:
        // Called before the page is constructed. FPageSelectDevice is still null here, so a
        // notifyDeviceChange() during this call does nothing.
        controller->rescanDevices();
        page = FPageSelectDevice = new PageSelectDevice(FPagePanel, wxID_ANY, wxDefaultPosition, pageSize);
        break;
    default:
        break;
    }
    if (page) {
        FPageSizer->Add(page, 1, wxEXPAND, 0);
        page->updateGraphics();
        page->updateTexts();
    }
    FPagePanel->Layout();
    FPagePanel->Thaw();
    // The pages differ in size: the wizard fits the one on screen.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Layout();
    // The keyboard went with the old page's button: without a control that has it, no key
    // reaches the program (the device page's H, the options' chord, Tab).
    if (page)
        page->SetFocus();
}

// Sends the device page a change with all three flags set; while another page is shown the call
// has no effect.
void WindowSetup::notifyDeviceChange()
{
    if (FPageSelectDevice)
        FPageSelectDevice->onDeviceChange(Application::DeviceChange{true, true, true});
}

// showPage() clears all four pointers and then sets at most one, so the order of these checks does
// not affect the result. Null means that no page is held.
WizardPage* WindowSetup::currentPage() const
{
    if (FPageSelectAction)
        return FPageSelectAction;
    if (FPageSelectMode)
        return FPageSelectMode;
    if (FPageSelectContentType)
        return FPageSelectContentType;
    if (FPageSelectDevice)
        return FPageSelectDevice;
    return nullptr;
}

void WindowSetup::onIdle(wxIdleEvent& event)
{
    event.Skip();
    // FSwitching keeps a nested idle event from entering showPage() while it is still deleting and
    // building pages.
    if (FSwitching || FRequestedPage == FShownPage || !KXController::instance())
        return;
    FSwitching = true;
    showPage();
    FSwitching = false;
}

void WindowSetup::onClose(wxCloseEvent& event)
{
    event.Skip();
    // A forced close cannot be vetoed, so CanVeto() is asked first. The controller is called in
    // both cases.
    if (event.CanVeto())
        event.Veto();
    KXController::instance()->returnToWizard();
}
