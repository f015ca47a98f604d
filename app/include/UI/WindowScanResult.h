#pragma once
// The results window of one scan: a toolbar of image buttons with captions, a preview area
// above a list of the saved files (list view with the desktop's file icons, or thumbnail
// view), a menu bar and a three-field status bar with live scan figures every 200 ms.
//
// The recover and undelete flows create it (title "WindowScanResult", 800x600, centred on the
// wizard's screen) and show it; it stays behind the progress dialogs while the flow runs and is
// the scan's viewer afterwards. The flow makes it the scan result's listener after the scan
// step, appends one row per saved item (addItem) and finally asks for the thumbnails in view
// (requestThumbnails).
//
// Thumbnails are asked for only in the thumbnail view and only for the rows in view, with a
// margin the thumbnail cache can hold: a fast scroll through thousands of rows takes back the
// requests of the rows it passed, and the rows shown are the cache's most recently used, so
// it lets the others go first. Only rows in view hold their pictures as bitmaps; the decoded
// images stay in the cache, within its byte budget.
//
// Closing: every close the user starts (title bar, New Scan) is vetoed and goes to
// KXController::returnToWizard; the controller sets FAllowClose and closes the window again,
// and that second close detaches it from the scan result, stores its placement and lets the
// toolkit destroy it. GUI thread only.

#include "QMApp/ScanResultEventHandler.h"
#include "WXUtils/SystemIconList.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

class ThumbnailManager;
class wxBitmap;
class wxBitmapButton;
class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxPanel;
class wxSplitterWindow;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;

namespace QMApp
{
class ScanResultItem;
}

class WindowScanResult : public wxFrame, public QMApp::ScanResultEventHandler
{
public:
    static constexpr wxWindowID kWindowId = 10300;
    static constexpr wxWindowID kMainPanelId = 10301;
    static constexpr wxWindowID kToolbarPanelId = 10305;
    static constexpr wxWindowID kButtonNewScanId = 10306;
    static constexpr wxWindowID kButtonPreviewId = 10307;
    static constexpr wxWindowID kButtonPropertiesId = 10308;
    static constexpr wxWindowID kButtonOpenId = 10309;
    static constexpr wxWindowID kButtonOutputFolderId = 10310;
    static constexpr wxWindowID kButtonHelpId = 10313;
    static constexpr wxWindowID kSplitterId = 10314;
    static constexpr wxWindowID kPreviewPanelId = 10315;
    static constexpr wxWindowID kListId = 10316;
    static constexpr wxWindowID kStatusBarId = 10317;
    static constexpr wxWindowID kItemFileNewScanId = 10319;
    static constexpr wxWindowID kItemFileOutputFolderId = 10320;
    static constexpr wxWindowID kItemFilePropertiesId = 10321;
    static constexpr wxWindowID kItemFileOpenId = 10322;
    static constexpr wxWindowID kItemFileExitId = 10323;
    static constexpr wxWindowID kItemViewListId = 10324;
    static constexpr wxWindowID kItemViewThumbnailsId = 10325;
    static constexpr wxWindowID kItemHelpAboutId = 10326;
    static constexpr wxWindowID kItemHelpContentsId = 10327;
    static constexpr wxWindowID kItemHelpWebId = 10328;
    static constexpr wxWindowID kItemHelpOptionsId = 10329;
    /// How often the status bar shows the scan's figures, in milliseconds.
    static constexpr int kStatusInterval = 200;
    /// When no sash position is stored, the preview takes this part of the splitter's height
    /// (a third) and the files the rest.
    static constexpr int kPreviewShare = 3;
    /// What the list adds around a thumbnail in its cell, in pixels.
    static constexpr int kCellMargin = 8;
    /// The preview area is never taken smaller than this in either direction.
    static constexpr int kMinimumPreviewArea = 32;

    /// Only the title and the size are used: the window has no parent and its own id, position
    /// and style. Throws OEM::OEMError when a button's image group is missing.
    WindowScanResult(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                     const wxSize& size, long style = 0);
    ~WindowScanResult() override;

    // ---- Graphics, texts, status -------------------------------------------------------
    /// Button images, styles, the scan result's placeholders and a new thumbnail manager.
    void updateGraphics();
    /// Every caption and menu text, then the title. The controller calls it after Options.
    void updateTexts();
    /// "WindowScanResult.Title" with the selected device's variables.
    void updateTitle();
    /// The three status fields; the status timer calls it.
    void updateStatusBar(wxTimerEvent& event);
    /// The same without a timer event (tests and a first fill); also the output folder line.
    void refreshStatusBar();
    /// The line under the toolbar naming the folder the files are saved in.
    void updateOutputFolderLine();
    /// The sash's first position in a splitter of that height.
    [[nodiscard]] static int firstSashPosition(int splitterHeight, int minimumPane);

    // ---- Commands ----------------------------------------------------------------------
    void OnCommand(wxCommandEvent& event);
    /// Open and Properties (buttons and menu items) are enabled exactly when a row is selected.
    void enableItemCommands();
    /// Opens the selected item's saved file with the desktop's application; a file that could
    /// run asks first, a desktop entry never opens.
    void openItem();
    void showProperties();
    void openOutputFolder();
    void openHomePage();
    /// "Generic.HomeURL" translated, else the OEM's "Settings/HomeURL"; empty for none.
    [[nodiscard]] static std::string homePageAddress();
    /// Where the save step put the item's file; empty for an item it never saved.
    [[nodiscard]] static std::string savedPathOf(const QMApp::ScanResultItem& item);

    // ---- Rows, thumbnails, preview -----------------------------------------------------
    /// Appends the row of an item (saved or skipped by the save step).
    void addItem(QMApp::ScanResultItem* item);
    void setThumbnailView(bool thumbnails);
    [[nodiscard]] bool isThumbnailView() const;
    /// In the thumbnail view, asks for the thumbnails of the rows in view; nothing in the list
    /// view.
    void requestThumbnails();
    /// The rows in view in the thumbnail view, widened on both sides by up to a view's extent
    /// as far as the thumbnail cache can hold them all, as [first, last]; first > last when
    /// no row is in view (or in the list view).
    [[nodiscard]] std::pair<long, long> thumbnailRowsInView() const;
    /// The rows in view ask for their thumbnails, those already shown become the cache's most
    /// recently used; rows that left the view give up their pictures and their requests.
    void updateThumbnailsInView();
    /// How many thumbnails the thumbnail cache's budget holds.
    [[nodiscard]] static long thumbnailCapacity();
    /// The preview of a row (the selected one), or none for a negative row.
    void showPreview(int row);
    /// Puts a bitmap, fitted to the preview panel, into the preview area; none hides it.
    void displayPreview(const wxBitmap* bitmap);
    /// The item of a row, or null (no such row, or its item was removed).
    [[nodiscard]] QMApp::ScanResultItem* itemOfRow(long row) const;
    /// The size a bitmap is shown at in a preview panel of that client size: unchanged when it
    /// fits into the client size less 10 (at least kMinimumPreviewArea), else scaled down
    /// keeping its aspect ratio.
    [[nodiscard]] static wxSize previewFitSize(const wxSize& bitmap, const wxSize& client);
    /// The bitmap stretched to previewFitSize (the same bitmap when it fits).
    [[nodiscard]] static wxBitmap fitPreview(const wxBitmap& bitmap, const wxSize& client);

    // ---- The scan result's notifications -----------------------------------------------
    void onItemAdded(QMApp::ScanResultItem& item) override;
    void onItemStateChanged(QMApp::ScanResultItem& item) override;
    void onThumbnailStateChanged(QMApp::ScanResultItem& item) override;
    void onPreviewStateChanged(QMApp::ScanResultItem& item) override;
    void onItemRemoved(QMApp::ScanResultItem& item) override;
    void onTargetFileNameChanged(QMApp::ScanResultItem& item) override;
    void onItemUpdated(QMApp::ScanResultItem& item) override;

    // Controls (owned by the window tree).
    wxPanel* FMainPanel = nullptr;
    wxPanel* FToolbarPanel = nullptr;
    wxStaticText* FOutputFolderLine = nullptr;
    wxBitmapButton* FButtonNewScan = nullptr;
    wxStaticText* FCaptionNewScan = nullptr;
    wxBitmapButton* FButtonPreview = nullptr;
    wxStaticText* FCaptionPreview = nullptr;
    wxBitmapButton* FButtonProperties = nullptr;
    wxStaticText* FCaptionProperties = nullptr;
    wxBitmapButton* FButtonOpen = nullptr;
    wxStaticText* FCaptionOpen = nullptr;
    wxBitmapButton* FButtonOutputFolder = nullptr;
    wxStaticText* FCaptionOutputFolder = nullptr;
    wxBitmapButton* FButtonHelp = nullptr;
    wxStaticText* FCaptionHelp = nullptr;
    wxSplitterWindow* FSplitter = nullptr;
    wxPanel* FPreviewPanel = nullptr;
    wxStaticBitmap* FPreviewImage = nullptr;
    wxStaticText* FPreviewNote = nullptr;
    wxListCtrl* FList = nullptr;
    wxStatusBar* FStatusBar = nullptr;
    wxMenu* FMenuFile = nullptr;
    wxMenu* FMenuView = nullptr;
    wxMenu* FMenuHelp = nullptr;

    WXUtils::SystemIconList FSystemIcons;
    std::unique_ptr<ThumbnailManager> FThumbnailManager;
    /// Set by the controller just before it closes the window for good.
    bool FAllowClose = false;
    QMApp::ScanResultItem* FPreviewItem = nullptr;
    int FSelectedIndex = -1;
    /// The preview panel's client size when a preview was last displayed.
    int FPreviewWidth = 0;
    int FPreviewHeight = 0;
    wxTimer FStatusTimer;
    /// Dialogs asked for from a menu, opened at the next idle event.
    bool FShowAbout = false;
    bool FShowOptions = false;
    /// The sash was put at its stored (or first) place, at the first idle event with the
    /// splitter at its size.
    bool FSashPlaced = false;
    /// Items whose thumbnails this window asked for that are not yet answered.
    std::set<QMApp::ScanResultItem*> FThumbnailRequests;

    /// What decides which rows are in view: where the first row is drawn, the list's size and
    /// its row count. A change sends the thumbnail requests again at the next idle event.
    struct ThumbnailViewState
    {
        wxPoint FFirstRow;
        wxSize FClient;
        long FRows = -1;
        bool operator==(const ThumbnailViewState&) const = default;
    };
    ThumbnailViewState FThumbnailViewSeen;

private:
    void createControls();
    /// Centres the window on the screen of the wizard it replaces, no larger than that screen.
    void centreOnWizardScreen();
    /// The thumbnail cells' size; the rows are placed again for the current view.
    void layOutThumbnailCells();
    [[nodiscard]] ThumbnailViewState thumbnailViewState() const;
    /// Has the list place its rows now if it is due to, so that their places can be asked for.
    void placeRowsNow() const;
    /// Leaves the scan result without a listener when this window is its listener.
    void detachFromScanResult();
    void onClose(wxCloseEvent& event);
    void onDestroy(wxWindowDestroyEvent& event);
    void onIdle(wxIdleEvent& event);
    void onItemSelected(wxListEvent& event);
    void onItemDeselected(wxListEvent& event);
    void onListSize(wxSizeEvent& event);

    wxDECLARE_CLASS(WindowScanResult);
    wxDECLARE_EVENT_TABLE();
};
