#pragma once
// The small modal dialog shown while the devices are enumerated (which can take seconds): a
// caption and one message, no button and no close box. It runs the rescan itself once it is
// on screen and closes when the rescan returns.
//
// The rescan starts only after the dialog's first paint (then through CallAfter), so a rescan
// that blocks the GUI thread never leaves a blank window. GUI thread only.

#include <wx/dialog.h>
#include <wx/longlong.h>
#include <wx/timer.h>

class wxStaticText;

class WindowScanningDevices : public wxDialog
{
public:
    static constexpr wxWindowID kWindowId = 10500;
    /// How long the rescan waits for the first paint before it runs anyway.
    static constexpr int kPaintWaitMS = 500;

    WindowScanningDevices();
    /// The parent, caption and size are used; the id and style are the class's own.
    WindowScanningDevices(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                          const wxSize& size, long style = 0);
    ~WindowScanningDevices() override;

    void createControls();

    wxStaticText* FLabelMessage = nullptr;
    /// The rescan has been started.
    bool FScanDone = false;
    /// The dialog has been painted once.
    bool FPainted = false;
    /// When the first idle event came (ms), 0 before.
    wxLongLong FFirstIdle = 0;

private:
    void onIdle(wxIdleEvent& event);
    void onPaint(wxPaintEvent& event);
    void onPaintWaitOver(wxTimerEvent& event);

    /// Idle events stop coming once the queue is empty, and a paint may never come: this
    /// one-shot timer starts the rescan at the latest after kPaintWaitMS whatever happened.
    wxTimer FPaintWait;
    /// Runs the rescan once and ends the modal loop with 4.
    void runRescan();

    wxDECLARE_DYNAMIC_CLASS(WindowScanningDevices);
    wxDECLARE_EVENT_TABLE();
};
