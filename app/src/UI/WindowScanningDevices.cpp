/*
 * Shows a modal message while devices are rescanned, then closes itself. The first paint, a
 * one-shot timer and elapsed idle time can each lead to runRescan(), where FScanDone lets just the
 * first one through. The scan is called directly from the event loop's thread, so the dialog tries
 * to get its text on screen before starting it.
 */
#include "UI/WindowScanningDevices.h"

#include "Application/KXController.h"

#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/time.h>

wxIMPLEMENT_DYNAMIC_CLASS(WindowScanningDevices, wxDialog);

wxBEGIN_EVENT_TABLE(WindowScanningDevices, wxDialog)
    EVT_IDLE(WindowScanningDevices::onIdle)
    EVT_PAINT(WindowScanningDevices::onPaint)
wxEND_EVENT_TABLE()

WindowScanningDevices::WindowScanningDevices() = default;

// The id, position and style arguments are ignored in favour of fixed ones.
WindowScanningDevices::WindowScanningDevices(wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&,
                                             const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, kWindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    FPaintWait.SetOwner(this);
    Bind(wxEVT_TIMER, &WindowScanningDevices::onPaintWaitOver, this, FPaintWait.GetId());
    FPaintWait.StartOnce(kPaintWaitMS);
}

WindowScanningDevices::~WindowScanningDevices() = default;

void WindowScanningDevices::createControls()
{
    KXController* controller = KXController::instance();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    FLabelMessage = new wxStaticText(this, wxID_STATIC, "LabelMessage", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(FLabelMessage, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 15);
    controller->applyStyle(this, "Main");
    controller->applyStyle(FLabelMessage, "LabelHeader");
    FLabelMessage->SetLabel(controller->translate("WindowScanningDevices.Message", none));
    SetTitle(controller->translate("WindowScanningDevices.Title", none));
    Fit();
}

void WindowScanningDevices::onPaint(wxPaintEvent&)
{
    // Constructed before the early return because a paint handler must create a wxPaintDC each
    // time; on Windows the area would otherwise stay invalid and paint events would keep coming.
    wxPaintDC dc(this);
    if (FPainted)
        return;
    FPainted = true;
    // After this paint has reached the screen, not inside it.
    CallAfter([this] { runRescan(); });
}

void WindowScanningDevices::onIdle(wxIdleEvent& event)
{
    event.Skip();
    // A display that never exposes the dialog (no paint) must not keep it open for ever.
    if (FPainted || FScanDone)
        return;
    const wxLongLong now = wxGetLocalTimeMillis();
    // Zero means no idle event has been timed yet, so the first one just records the start.
    if (FFirstIdle == 0)
        FFirstIdle = now;
    else if (now - FFirstIdle >= kPaintWaitMS)
        runRescan();
}

void WindowScanningDevices::onPaintWaitOver(wxTimerEvent&)
{
    runRescan();
}

void WindowScanningDevices::runRescan()
{
    if (FScanDone)
        return;
    // Set before the work, since Update() can enter onPaint(), which queues another runRescan();
    // that later call then returns at the check above.
    FScanDone = true;
    FPaintWait.Stop();
    Update();
    KXController::instance()->rescanDevicesNow();
    EndModal(4);
}
