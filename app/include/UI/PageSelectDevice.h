#pragma once
// Wizard page 4: the list of devices the user may pick (one row per device of the controller's
// visible list, then a row that opens a disk image file), a check box for rebuilding fragmented
// files (content scans only), and back, start and help. Choosing a row stores the device as
// "SelectedDevice"; Start only raises the controller's pending flag (the flow runs at the next
// idle event). While shown, the page listens for devices that come and go: a change rescans
// (behind the scanning dialog) and rebuilds the list at the next idle event, the selection
// following the stored identifier. GUI thread only.

#include "Application/DesktopServices.h"
#include "UI/WizardPage.h"

#include <memory>
#include <string>

class GridCellRendererDevice;
class wxBitmapButton;
class wxCheckBox;
class wxGrid;
class wxGridEvent;
class wxStaticText;

namespace QM
{
class Device;
}

class PageSelectDevice : public WizardPage
{
public:
    static constexpr wxWindowID kWindowId = 10200;
    static constexpr wxWindowID kGridId = 10201;
    static constexpr wxWindowID kButtonBackId = 10202;
    static constexpr wxWindowID kButtonStartId = 10203;
    static constexpr wxWindowID kButtonHelpId = 10204;
    static constexpr wxWindowID kCheckFragmentedId = 10000;
    /// The image-file chooser's filters: GTK matches patterns with case, and "*.*" would miss
    /// names without a point.
    static constexpr const char* kImagePatterns = "*.img;*.IMG;*.iso;*.ISO;*.qmi;*.QMI";
    static constexpr const char* kAllPattern = "*";
    /// The line that says why Start is off takes at most this many lines of the page.
    static constexpr int kStartOffLines = 3;
    /// The list shows at least this many whole rows.
    static constexpr int kVisibleRows = 4;
    static constexpr int kMinimumListWidth = 200;
    /// The buttons beside the list (their skin images are drawn to this size).
    static constexpr int kButtonWidth = 116;
    static constexpr int kButtonHeight = 56;

    PageSelectDevice();
    /// Only the parent and the size are used.
    PageSelectDevice(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                     long style = wxTAB_TRAVERSAL);
    ~PageSelectDevice() override;

    void createControls();
    void updateGraphics() override;
    void updateTexts() override;
    void fillGrid();
    void selectStoredDevice();
    /// Start on or off for the selected device, and the line under the list that says why it
    /// is off.
    void updateStartButton();
    /// Why Start is off for the device in the controller's mode: the key of the line
    /// ("PageSelectDevice.StartOff." + why), empty when the device may start or when there is
    /// none. reason receives the text of the variable Reason where the line has one.
    [[nodiscard]] std::string startOffKey(const QM::Device& device, std::string& reason) const;
    /// The page's minimum height: its controls with the list at kVisibleRows rows, and room
    /// for the longest line that says why Start is off.
    void reserveStartOffRoom();
    /// A device arrived or left: rescan and refill at the next idle event.
    void onDeviceChange(const Application::DeviceChange& change);

    /// The listed device that Start would use: the stored selection when it is a row of the
    /// visible list, else null.
    [[nodiscard]] QM::Device* startableDevice() const;
    /// The file chooser's wildcard with the translated filter names.
    [[nodiscard]] wxString imageWildcard() const;

    wxGrid* FGridDevices = nullptr;
    /// Why Start is off; hidden while it is on.
    wxStaticText* FLabelStartOff = nullptr;
    wxCheckBox* FCheckFragmented = nullptr;
    wxBitmapButton* FButtonBack = nullptr;
    wxStaticText* FLabelBack = nullptr;
    wxBitmapButton* FButtonStart = nullptr;
    wxStaticText* FLabelStart = nullptr;
    wxBitmapButton* FButtonHelp = nullptr;
    wxStaticText* FLabelHelp = nullptr;
    bool FDeviceChanged = false;
    bool FRefillPending = true;
    bool FFragmentedAccepted = false;
    /// Device changes reach the page while this lives (the desktop's device monitor).
    std::unique_ptr<Application::DeviceChangeSubscription> FWatcher;
    /// How many rescans this page started after device changes.
    int FRescanCount = 0;
    /// The user picked a row on this page. A wipe starts from none: only a device picked here
    /// is wiped, never the one an earlier flow left selected.
    bool FChosenHere = false;

private:
    void onInitDialog(wxInitDialogEvent& event);
    void onDestroy(wxWindowDestroyEvent& event);
    void onIdle(wxIdleEvent& event);
    void onGridCell(wxGridEvent& event);
    void onFragmentedChecked(wxCommandEvent& event);
    void onBack(wxCommandEvent& event);
    void onStart(wxCommandEvent& event);
    void onHelp(wxCommandEvent& event);
    /// The image-file row: the chooser, then the chosen file added and selected.
    void chooseImageFile();

    wxDECLARE_DYNAMIC_CLASS(PageSelectDevice);
    wxDECLARE_EVENT_TABLE();
};
