#include "UI/WindowScanResult.h"

#include "Application/ControllerFlowRules.h"
#include "Application/KXController.h"
#include "FileInf/FileTypes.h"
#include "Files/Paths.h"
#include "Image/ImageCache.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/TypedValue.h"
#include "OEM/Value.h"
#include "QM/Device.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "Translation/VariableSet.h"
#include "UI/DialogAbout.h"
#include "UI/DialogMessage.h"
#include "UI/DialogProperties.h"
#include "UI/ThumbnailManager.h"
#include "WXUtils/SkinLoading.h"

#include <wx/bmpbuttn.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/rawbmp.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

wxIMPLEMENT_CLASS(WindowScanResult, wxFrame);

wxBEGIN_EVENT_TABLE(WindowScanResult, wxFrame)
    EVT_CLOSE(WindowScanResult::onClose)
    EVT_WINDOW_DESTROY(WindowScanResult::onDestroy)
    EVT_IDLE(WindowScanResult::onIdle)
    EVT_BUTTON(WindowScanResult::kButtonNewScanId, WindowScanResult::OnCommand)
    EVT_BUTTON(WindowScanResult::kButtonPreviewId, WindowScanResult::OnCommand)
    EVT_BUTTON(WindowScanResult::kButtonPropertiesId, WindowScanResult::OnCommand)
    EVT_BUTTON(WindowScanResult::kButtonOpenId, WindowScanResult::OnCommand)
    EVT_BUTTON(WindowScanResult::kButtonOutputFolderId, WindowScanResult::OnCommand)
    EVT_BUTTON(WindowScanResult::kButtonHelpId, WindowScanResult::OnCommand)
    EVT_LIST_ITEM_SELECTED(WindowScanResult::kListId, WindowScanResult::onItemSelected)
    EVT_LIST_ITEM_DESELECTED(WindowScanResult::kListId, WindowScanResult::onItemDeselected)
    EVT_MENU_RANGE(WindowScanResult::kItemFileNewScanId, WindowScanResult::kItemHelpOptionsId,
                   WindowScanResult::OnCommand)
wxEND_EVENT_TABLE()

namespace
{

const std::string kGraphics = "UI/Graphics/WindowScanResult/";
const std::string kHomeURL = "Settings/HomeURL";

KXController& controller() { return *KXController::instance(); }

}  // namespace

WindowScanResult::WindowScanResult(wxWindow*, wxWindowID, const wxString& title, const wxPoint&,
                                   const wxSize& size, long)
{
    wxFrame::Create(nullptr, kWindowId, title, wxDefaultPosition, size,
                    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER,
                    "frame");
    createControls();
}

WindowScanResult::~WindowScanResult()
{
    FStatusTimer.Stop();
    // A window deleted without its final close (the program ending) still leaves the scan
    // result without a listener.
    detachFromScanResult();
}

void WindowScanResult::createControls()
{
    FMenuFile = new wxMenu;
    FMenuFile->Append(kItemFileNewScanId, wxGetTranslation("ItemFileNewScan"), wxString());
    FMenuFile->Append(kItemFileOutputFolderId, wxGetTranslation("ItemFileOutputFolder"), wxString());
    FMenuFile->Append(kItemFilePropertiesId, wxGetTranslation("ItemFileProperties"), wxString());
    FMenuFile->Append(kItemFileOpenId, wxGetTranslation("ItemFileOpen"), wxString());
    FMenuFile->AppendSeparator();
    FMenuFile->Append(kItemFileExitId, wxGetTranslation("ItemFileExit"), wxString());
    FMenuView = new wxMenu;
    FMenuView->AppendRadioItem(kItemViewListId, wxGetTranslation("ItemViewList"), wxString());
    FMenuView->AppendRadioItem(kItemViewThumbnailsId, wxGetTranslation("ItemViewThumbnails"), wxString());
    FMenuHelp = new wxMenu;
    FMenuHelp->Append(kItemHelpAboutId, wxGetTranslation("ItemHelpAbout"), wxString());
    FMenuHelp->Append(kItemHelpContentsId, wxGetTranslation("ItemHelpContents"), wxString());
    FMenuHelp->Append(kItemHelpWebId, wxGetTranslation("ItemHelpWeb"), wxString());
    FMenuHelp->AppendSeparator();
    FMenuHelp->Append(kItemHelpOptionsId, wxGetTranslation("ItemHelpOptions"), wxString());
    auto* menuBar = new wxMenuBar;
    menuBar->Append(FMenuFile, wxGetTranslation("MenuFile"));
    menuBar->Append(FMenuView, wxGetTranslation("MenuView"));
    menuBar->Append(FMenuHelp, wxGetTranslation("MenuHelp"));
    SetMenuBar(menuBar);

    FMainPanel = new wxPanel(this, kMainPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
                             "panel");
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    FMainPanel->SetSizer(mainSizer);

    FToolbarPanel = new wxPanel(FMainPanel, kToolbarPanelId, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    mainSizer->Add(FToolbarPanel, 0, wxALL | wxEXPAND, 5);
    auto* toolbarSizer = new wxBoxSizer(wxHORIZONTAL);
    FToolbarPanel->SetSizer(toolbarSizer);
    const auto addColumn = [&](wxWindowID id, const char* caption, wxBitmapButton*& button, wxStaticText*& label) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        toolbarSizer->Add(column, 0, wxALIGN_CENTER_VERTICAL | wxBOTTOM, 5);
        button = new wxBitmapButton(FToolbarPanel, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW,
                                    wxDefaultValidator, "button");
        column->Add(button, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
        label = new wxStaticText(FToolbarPanel, wxID_STATIC, wxGetTranslation(caption), wxDefaultPosition,
                                 wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
        column->Add(label, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    };
    addColumn(kButtonNewScanId, "LabelNewScan", FButtonNewScan, FCaptionNewScan);
    addColumn(kButtonPreviewId, "LabelPreview", FButtonPreview, FCaptionPreview);
    addColumn(kButtonPropertiesId, "LabelProperties", FButtonProperties, FCaptionProperties);
    addColumn(kButtonOpenId, "LabelOpen", FButtonOpen, FCaptionOpen);
    addColumn(kButtonOutputFolderId, "LabelOutputFolder", FButtonOutputFolder, FCaptionOutputFolder);
    addColumn(kButtonHelpId, "LabelHelp", FButtonHelp, FCaptionHelp);

    // Where the files go, in full in its tooltip; a long path loses its middle, never its end.
    FOutputFolderLine = new wxStaticText(FMainPanel, wxID_STATIC, wxString(), wxDefaultPosition, wxDefaultSize,
                                         wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE, "staticText");
    mainSizer->Add(FOutputFolderLine, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);

    FSplitter = new wxSplitterWindow(FMainPanel, kSplitterId, wxDefaultPosition, wxSize(100, 100),
                                     wxSP_3D | wxBORDER_NONE, "splitter");
    FSplitter->SetMinimumPaneSize(100);
    FSplitter->SetSashGravity(0.5);
    mainSizer->Add(FSplitter, 1, wxALL | wxEXPAND, 5);

    FPreviewPanel = new wxPanel(FSplitter, kPreviewPanelId, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    auto* previewSizer = new wxBoxSizer(wxVERTICAL);
    FPreviewPanel->SetSizer(previewSizer);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    previewSizer->Add(row, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    FPreviewImage = new wxStaticBitmap(FPreviewPanel, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0,
                                       "staticBitmap");
    column->Add(FPreviewImage, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    FPreviewNote = new wxStaticText(FPreviewPanel, wxID_STATIC, wxGetTranslation("LabelPreviewNote"),
                                    wxDefaultPosition, wxDefaultSize, 0, "staticText");
    previewSizer->Add(FPreviewNote, 0, wxALL | wxEXPAND, 5);

    FList = new wxListCtrl(FSplitter, kListId, wxDefaultPosition, wxSize(100, 100), wxLC_LIST | wxLC_SINGLE_SEL,
                           wxDefaultValidator, "listCtrl");
    // Split in the middle for now; onIdle gives the sash its place.
    FSplitter->SplitHorizontally(FPreviewPanel, FList);

    FStatusBar = new wxStatusBar(FMainPanel, kStatusBarId, wxSTB_SIZEGRIP | wxBORDER_NONE, "statusBar");
    // The speeds and unreadable blocks need the most room, the count the least.
    const int statusWidths[] = {-2, -3, -4};
    FStatusBar->SetFieldsCount(3, statusWidths);
    mainSizer->Add(FStatusBar, 0, wxALL | wxEXPAND, 5);

    FList->Bind(wxEVT_SIZE, &WindowScanResult::onListSize, this, kListId);

    Application::GUIController::restoreWindowPlacement(this, "WindowScanResult");
    // The sash is placed once the splitter has its real size (see onIdle): placed now, the
    // splitter's gravity would move it by half of every size change until then, and a third
    // of the 100 pixels it has now would leave the files a sliver.

    updateGraphics();
    updateTexts();

    FList->SetImageList(&FSystemIcons.imageList(), wxIMAGE_LIST_SMALL);
    setThumbnailView(false);
    enableItemCommands();

    FStatusTimer.Bind(wxEVT_TIMER, &WindowScanResult::updateStatusBar, this);
    FStatusTimer.Start(kStatusInterval, wxTIMER_CONTINUOUS);
    updateOutputFolderLine();

    centreOnWizardScreen();
}

void WindowScanResult::centreOnWizardScreen()
{
    const wxWindow* wizard = KXController::instance() ? controller().getSetupWindow() : nullptr;
    int display = wizard ? wxDisplay::GetFromWindow(wizard) : wxNOT_FOUND;
    if (display == wxNOT_FOUND)
        display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    // A placement stored on a larger screen must not reach past this one.
    wxSize size = GetSize();
    size.DecTo(area.GetSize());
    SetSize(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x, size.y);
}

// ---- Graphics, texts, status -------------------------------------------------------------

void WindowScanResult::updateGraphics()
{
    KXController& kx = controller();
    OEM::Group& oem = kx.oem();
    const std::pair<wxBitmapButton*, const char*> buttons[] = {
        {FButtonNewScan, "ButtonNewScan"}, {FButtonPreview, "ButtonPreview"},
        {FButtonProperties, "ButtonProperties"}, {FButtonOpen, "ButtonOpen"},
        {FButtonOutputFolder, "ButtonOutputFolder"}, {FButtonHelp, "ButtonHelp"},
    };
    for (const auto& [button, name] : buttons)
        WXUtils::loadButtonImages(button, oem.group(kGraphics + name));

    for (wxWindow* window : std::initializer_list<wxWindow*>{
             FButtonNewScan, FCaptionNewScan, FButtonPreview, FCaptionPreview, FButtonProperties, FCaptionProperties,
             FButtonOpen, FCaptionOpen, FButtonOutputFolder, FCaptionOutputFolder, FButtonHelp, FCaptionHelp})
        kx.applyStyle(window, "ToolbarButton");
    for (wxWindow* window :
         std::initializer_list<wxWindow*>{this, FMainPanel, FToolbarPanel, FPreviewPanel, FStatusBar})
        kx.applyStyle(window, "Main");

    QMApp::ScanResult* scanResult = kx.getScanResult();
    if (!scanResult)
        return;
    using QMApp::ScanResult;
    const std::pair<ScanResult::EPlaceholder, const char*> kinds[] = {
        {ScanResult::phThumbnailFailed, "ThumbnailFailed/"},
        {ScanResult::phThumbnailIdle, "ThumbnailGenerating/"},
        {ScanResult::phThumbnailUnsupported, "ThumbnailUnsupported/"},
        {ScanResult::phPreviewFailed, "PreviewFailed/"},
        {ScanResult::phPreviewIdle, "PreviewGenerating/"},
        {ScanResult::phPreviewUnsupported, "PreviewUnsupported/"},
    };
    for (int category = 0; category < ScanResult::kCategoryCount; ++category) {
        const std::string categoryName = FileInf::getFileCategoryName(static_cast<FileInf::EFileCategory>(category));
        for (const auto& [kind, prefix] : kinds) {
            std::string path = kGraphics + prefix + categoryName;
            if (!oem.hasValue(path))
                path = kGraphics + prefix + "Generic";
            scanResult->setPlaceholder(kind, category,
                                       oem.hasValue(path) ? WXUtils::loadBitmap(oem.value(path)) : wxBitmap());
        }
    }

    // The list must not keep the old image list while it is destroyed.
    if (FList)
        FList->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    FThumbnailManager = std::make_unique<ThumbnailManager>(*scanResult);
    if (FList) {
        FList->SetImageList(FThumbnailManager->getImageList(), wxIMAGE_LIST_NORMAL);
        layOutThumbnailCells();
    }
}

void WindowScanResult::layOutThumbnailCells()
{
    // The list would make each picture's place square, as wide as the picture: for a
    // landscape thumbnail that leaves a gap between the picture and its name. Its place is the
    // picture's height, the name right below it. Setting it also has the rows placed again
    // before their places are next asked for, as they must be after a change of view.
    FList->SetItemSpacing(FThumbnailManager->getImageList()->GetSize().GetHeight() + kCellMargin);
}

void WindowScanResult::updateTexts()
{
    KXController& kx = controller();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    const std::pair<wxStaticText*, const char*> captions[] = {
        {FCaptionNewScan, "WindowScanResult.ButtonNewScan"},
        {FCaptionPreview, "WindowScanResult.ButtonPreview"},
        {FCaptionProperties, "WindowScanResult.ButtonProperties"},
        {FCaptionOpen, "WindowScanResult.ButtonOpen"},
        {FCaptionOutputFolder, "WindowScanResult.ButtonOutputFolder"},
        {FCaptionHelp, "WindowScanResult.ButtonHelp"},
        {FPreviewNote, "WindowScanResult.LabelPreviewNote"},
    };
    for (const auto& [control, key] : captions)
        control->SetLabel(kx.translate(key, none));
    wxMenuBar* menuBar = GetMenuBar();
    const char* const titles[] = {"WindowScanResult.MenuFile", "WindowScanResult.MenuView",
                                  "WindowScanResult.MenuHelp"};
    for (size_t position = 0; position < std::size(titles); ++position)
        menuBar->SetMenuLabel(position, kx.translate(titles[position], none));
    const std::pair<wxWindowID, const char*> items[] = {
        {kItemFileNewScanId, "WindowScanResult.MenuItemFileNewScan"},
        {kItemFileOutputFolderId, "WindowScanResult.MenuItemFileOutputFolder"},
        {kItemFilePropertiesId, "WindowScanResult.MenuItemFileProperties"},
        {kItemFileOpenId, "WindowScanResult.MenuItemFileOpen"},
        {kItemFileExitId, "WindowScanResult.MenuItemFileExit"},
        {kItemViewListId, "WindowScanResult.MenuItemViewList"},
        {kItemViewThumbnailsId, "WindowScanResult.MenuItemViewThumbnails"},
        {kItemHelpAboutId, "WindowScanResult.MenuItemHelpAbout"},
        {kItemHelpContentsId, "WindowScanResult.MenuItemHelpContents"},
        {kItemHelpWebId, "WindowScanResult.MenuItemHelpWeb"},
        {kItemHelpOptionsId, "WindowScanResult.MenuItemHelpOptions"},
    };
    for (const auto& [id, key] : items)
        menuBar->SetLabel(id, kx.translate(key, none));
    updateTitle();
}

void WindowScanResult::updateTitle()
{
    KXController& kx = controller();
    Translation::VariableSet variables;
    if (const QM::Device* device = kx.findDevice(kx.selectedDeviceName()))
        kx.fillInDeviceVars(device, variables);
    SetTitle(kx.translate("WindowScanResult.Title", variables));
    FToolbarPanel->Layout();
}

void WindowScanResult::updateStatusBar(wxTimerEvent&) { refreshStatusBar(); }

void WindowScanResult::updateOutputFolderLine()
{
    KXController& kx = controller();
    const std::string folder = kx.getCategorySaveDirectory(QMApp::dtcNone);
    // The save step makes the scan's folder with its first file: until then (and after a step
    // that saved nothing) there is no folder to name or open.
    const bool made = Files::isDirectory(folder);
    FButtonOutputFolder->Enable(made);
    GetMenuBar()->Enable(kItemFileOutputFolderId, made);
    Translation::VariableSet variables;
    variables.set("Folder", folder);
    const wxString text =
        kx.translate(made ? "WindowScanResult.LabelOutputFolder" : "WindowScanResult.LabelNoOutputFolder", variables);
    if (FOutputFolderLine->GetLabelText() == text)
        return;
    FOutputFolderLine->SetLabelText(text);
    FOutputFolderLine->SetToolTip(made ? wxString::FromUTF8(folder) : wxString());
    FMainPanel->Layout();
}

void WindowScanResult::refreshStatusBar()
{
    // A timer event may still come while the controller is being torn down.
    if (!KXController::instance())
        return;
    KXController& kx = controller();
    Translation::VariableSet variables;
    const QMApp::ScanResult* scanResult = kx.getScanResult();
    variables.set("FileCount", uint64_t(scanResult ? scanResult->items().size() : 0));
    variables.set("CurrentFile", "");
    variables.set("CurrentSector", kx.getCurrentSector());
    variables.set("CurrentBPS", uint32_t(kx.getCurrentBPS()));
    variables.set("OverallBPS", uint32_t(kx.getOverallBPS()));
    const QM::Device* device = kx.findDevice(kx.selectedDeviceName());
    variables.set("TotalSectors", device ? device->getBlockCount() : uint64_t(0));
    variables.set("ErrorBlocks", kx.getErrorBlocks());
    // Once the scan has ended its thread's live figures are gone: the fields show what the
    // whole scan did instead.
    const auto& finished = kx.getLastScanFigures();
    if (finished && !kx.isScanning()) {
        variables.set("BytesRead", finished->FBytesRead);
        variables.set("Seconds", finished->FMicroseconds / 1000000);
        variables.set("AverageBPS", finished->averageBytesPerSecond());
    }
    const char* const live[] = {"WindowScanResult.StatusField1", "WindowScanResult.StatusField2",
                                "WindowScanResult.StatusField3"};
    const char* const ended[] = {"WindowScanResult.StatusFinishedField1", "WindowScanResult.StatusFinishedField2",
                                 "WindowScanResult.StatusFinishedField3"};
    const char* const* fields = finished && !kx.isScanning() ? ended : live;
    updateOutputFolderLine();
    for (int field = 0; field < 3; ++field) {
        // Five times a second: an unchanged text is not set again, so an idle window paints
        // nothing.
        const wxString text = kx.translate(fields[field], variables);
        if (FStatusBar->GetStatusText(field) != text)
            FStatusBar->SetStatusText(text, field);
    }
}

// ---- Commands ---------------------------------------------------------------------------

void WindowScanResult::OnCommand(wxCommandEvent& event)
{
    event.Skip();
    switch (event.GetId()) {
    case kButtonNewScanId:
    case kItemFileNewScanId: Close(false); break;
    case kButtonPreviewId: setThumbnailView(!isThumbnailView()); break;
    case kButtonPropertiesId:
    case kItemFilePropertiesId: showProperties(); break;
    case kButtonOpenId:
    case kItemFileOpenId: openItem(); break;
    case kButtonOutputFolderId:
    case kItemFileOutputFolderId: openOutputFolder(); break;
    case kButtonHelpId:
    case kItemHelpContentsId: controller().openHelp(this); break;
    case kItemFileExitId: controller().exitApplication(); break;
    case kItemViewListId: setThumbnailView(false); break;
    case kItemViewThumbnailsId: setThumbnailView(true); break;
    case kItemHelpAboutId: FShowAbout = true; break;
    case kItemHelpWebId: openHomePage(); break;
    case kItemHelpOptionsId: FShowOptions = true; break;
    default: KX_LOG_THIS(Log::llError) << "Unhandled ID " << int32_t(event.GetId()); break;
    }
}

void WindowScanResult::enableItemCommands()
{
    const bool selected = FSelectedIndex != -1;
    FButtonOpen->Enable(selected);
    FButtonProperties->Enable(selected);
    GetMenuBar()->Enable(kItemFileOpenId, selected);
    GetMenuBar()->Enable(kItemFilePropertiesId, selected);
}

std::string WindowScanResult::savedPathOf(const QMApp::ScanResultItem& item) { return item.FTargetPath; }

void WindowScanResult::openItem()
{
    const QMApp::ScanResultItem* item = itemOfRow(FSelectedIndex);
    if (!item)
        return;
    // The file where it was saved, not a path rebuilt from today's save folder: Options may
    // have moved that since. An item that was never saved has nothing to open.
    const std::string path = savedPathOf(*item);
    if (path.empty())
        return;
    KXController& kx = controller();
    switch (Application::openVerdict(std::filesystem::path(path))) {
    case Application::EOpenVerdict::kNever:
        KX_LOG_THIS(Log::llWarning) << "Not opening a desktop entry: " << path;
        return;
    case Application::EOpenVerdict::kAsk: {
        Translation::VariableSet variables;
        variables.set("FileName", Files::fileNamePart(path));
        const int answer = kx.showMessage(kx.translate("WindowScanResult.OpenProgramText", variables),
                                          kx.translate("WindowScanResult.OpenProgramTitle", variables),
                                          DialogMessage::kYes | DialogMessage::kNo | DialogMessage::kFocusNo, this);
        if (answer != DialogMessage::kYes)
            return;
        break;
    }
    case Application::EOpenVerdict::kOpen: break;
    }
    (void)kx.openWithDesktop(path, this);
}

void WindowScanResult::showProperties()
{
    const QMApp::ScanResultItem* item = itemOfRow(FSelectedIndex);
    if (!item)
        return;
    auto* dialog = new DialogProperties(this, DialogProperties::kWindowId, wxGetTranslation("DialogProperties"),
                                        wxDefaultPosition, wxSize(400, 200));
    dialog->showItem(*item);
    dialog->Destroy();
}

void WindowScanResult::openOutputFolder()
{
    (void)controller().openWithDesktop(controller().getCategorySaveDirectory(QMApp::dtcNone), this);
}

std::string WindowScanResult::homePageAddress()
{
    KXController& kx = controller();
    if (kx.hasString("Generic.HomeURL"))
        return kx.translateUTF8("Generic.HomeURL", Application::Controller::noVariables());
    OEM::Group& oem = kx.oem();
    if (oem.hasValue(kHomeURL)) {
        const OEM::TypedValue& value = oem.value(kHomeURL).getValue();
        if (value.kind() == OEM::vkString)
            return value.asString();
    }
    return {};
}

void WindowScanResult::openHomePage()
{
    const std::string address = homePageAddress();
    if (address.empty())
        return;
    (void)controller().openWithDesktop(controller().expandPathVariables(address), this);
}

// ---- Events -------------------------------------------------------------------------------

void WindowScanResult::onClose(wxCloseEvent& event)
{
    if (FAllowClose) {
        detachFromScanResult();
        // The controller empties the scan result right after: no row may keep an item that
        // this window, no longer listening, would not hear go.
        FPreviewItem = nullptr;
        FThumbnailRequests.clear();
        FList->DeleteAllItems();
        Application::GUIController::saveWindowPlacement(this, "WindowScanResult");
        Application::GUIController::saveSashPosition(FSplitter, "WindowScanResultSplitter");
        event.Skip();
        return;
    }
    // The controller decides: back to the wizard (closing this window again, for good), or
    // staying when the user keeps unsaved files.
    if (event.CanVeto())
        event.Veto();
    controller().returnToWizard();
}

void WindowScanResult::detachFromScanResult()
{
    if (!KXController::instance())
        return;
    QMApp::ScanResult* scanResult = controller().getScanResult();
    if (scanResult && scanResult->getEventHandler() == this)
        scanResult->setEventHandler(nullptr);
}

void WindowScanResult::onDestroy(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (event.GetWindow() != this)
        return;
    FStatusTimer.Stop();
    // The list must not keep pointers to image lists that go before it does.
    FList->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    FList->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    FThumbnailManager.reset();
}

int WindowScanResult::firstSashPosition(int splitterHeight, int minimumPane)
{
    return std::max(splitterHeight / kPreviewShare, minimumPane);
}

void WindowScanResult::onIdle(wxIdleEvent& event)
{
    event.Skip();
    const int splitterHeight = FSplitter->GetClientSize().GetHeight();
    if (!FSashPlaced && splitterHeight > 2 * FSplitter->GetMinimumPaneSize()) {
        FSashPlaced = true;
        FSplitter->SetSashPosition(firstSashPosition(splitterHeight, FSplitter->GetMinimumPaneSize()));
        Application::GUIController::restoreSashPosition(FSplitter, "WindowScanResultSplitter");
    }
    if (isThumbnailView()) {
        const ThumbnailViewState now = thumbnailViewState();
        if (now != FThumbnailViewSeen) {
            FThumbnailViewSeen = now;
            updateThumbnailsInView();
        }
    }
    const wxSize size = FPreviewPanel->GetClientSize();
    if (size.GetWidth() != FPreviewWidth || size.GetHeight() != FPreviewHeight)
        showPreview(FSelectedIndex);
    if (FShowAbout) {
        FShowAbout = false;
        auto* dialog = new DialogAbout(this, DialogAbout::kWindowId, wxGetTranslation("DialogAbout"),
                                       wxDefaultPosition, wxSize(500, 400));
        dialog->ShowModal();
        dialog->Destroy();
    }
    if (FShowOptions) {
        FShowOptions = false;
        controller().showOptions();
    }
}

void WindowScanResult::onItemSelected(wxListEvent& event)
{
    event.Skip();
    FSelectedIndex = static_cast<int>(event.GetIndex());
    enableItemCommands();
    showPreview(FSelectedIndex);
}

void WindowScanResult::onItemDeselected(wxListEvent& event)
{
    event.Skip();
    if (event.GetIndex() != FSelectedIndex)
        return;
    FSelectedIndex = -1;
    enableItemCommands();
    showPreview(-1);
}

void WindowScanResult::onListSize(wxSizeEvent& event)
{
    event.Skip();
    // Icons flow again to the new width.
    FList->Arrange(wxLIST_ALIGN_DEFAULT);
}

// ---- Rows, thumbnails, preview ---------------------------------------------------------------

QMApp::ScanResultItem* WindowScanResult::itemOfRow(long row) const
{
    if (row < 0 || row >= FList->GetItemCount())
        return nullptr;
    return reinterpret_cast<QMApp::ScanResultItem*>(FList->GetItemData(row));
}

bool WindowScanResult::isThumbnailView() const { return FList->HasFlag(wxLC_ICON); }

void WindowScanResult::addItem(QMApp::ScanResultItem* item)
{
    if (!item)
        return;
    // An item that arrives with its thumbnail brings it along, once: the scan result may have
    // reported it to this window already.
    if (item->FThumbnailState == QMApp::iisLoaded && !FThumbnailManager->hasItemImage(*item))
        FThumbnailManager->addItemThumbnail(*item);
    const long row = FList->GetItemCount();
    item->FListIndex = static_cast<int32_t>(row);
    const wxString name = wxString::FromUTF8(item->FTargetFileName);
    // In the thumbnail view the row asks for its thumbnail once it is in view (onIdle).
    const int image = isThumbnailView() ? FThumbnailManager->getImageIndex(*item) : FSystemIcons.getIconIndex(name);
    const int slash = name.Find('/', true);
    FList->InsertItem(row, slash == wxNOT_FOUND ? name : name.Mid(size_t(slash) + 1), image);
    FList->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(item));
}

void WindowScanResult::setThumbnailView(bool thumbnails)
{
    FMenuView->Check(thumbnails ? kItemViewThumbnailsId : kItemViewListId, true);
    FList->SetSingleStyle(thumbnails ? wxLC_ICON : wxLC_LIST);
    layOutThumbnailCells();
    for (long row = 0; row < FList->GetItemCount(); ++row) {
        QMApp::ScanResultItem* item = itemOfRow(row);
        if (thumbnails) {
            if (item)
                FList->SetItemImage(row, FThumbnailManager->getImageIndex(*item));
        }
        else
            FList->SetItemImage(row, item ? FSystemIcons.getIconIndex(wxString::FromUTF8(item->FTargetFileName)) : -1);
    }
    // The list view shows no thumbnails: what is still asked for is taken back. The
    // thumbnail view asks for its rows in view now and again whenever the view changes.
    FThumbnailViewSeen = ThumbnailViewState();
    updateThumbnailsInView();
}

void WindowScanResult::requestThumbnails()
{
    if (isThumbnailView())
        updateThumbnailsInView();
}

void WindowScanResult::placeRowsNow() const
{
    // The list places its rows lazily, and asked for a row's place while a placing is due it
    // places every row again for each question (thousands of names measured each time). One
    // placing now, with the drawing it was due for anyway, serves all the questions after it.
    FList->Update();
}

WindowScanResult::ThumbnailViewState WindowScanResult::thumbnailViewState() const
{
    placeRowsNow();
    ThumbnailViewState state;
    state.FRows = FList->GetItemCount();
    state.FClient = FList->GetClientSize();
    wxRect first;
    if (state.FRows > 0 && FList->GetItemRect(0, first))
        state.FFirstRow = first.GetPosition();
    return state;
}

long WindowScanResult::thumbnailCapacity()
{
    const Image::ImageCache& cache = controller().getScanResult()->thumbnailCache();
    const uint64_t bytes = uint64_t(std::max(cache.width(), 1)) * uint64_t(std::max(cache.height(), 1)) * 4;
    return static_cast<long>(std::max<uint64_t>((uint64_t(cache.getMaxSize()) << 20) / bytes, 1));
}

namespace
{

/// The first of the rows [0, count) for which the test fails; the test holds for a first run
/// of rows and fails for all after it.
template <class Test>
long firstFailing(long count, Test holds)
{
    long low = 0;
    long high = count;
    while (low < high) {
        const long middle = low + (high - low) / 2;
        if (holds(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

}  // namespace

std::pair<long, long> WindowScanResult::thumbnailRowsInView() const
{
    const long count = FList->GetItemCount();
    if (!isThumbnailView() || count == 0)
        return {0, -1};
    placeRowsNow();
    // Rows are placed in their order (in columns that fill downwards and scroll sideways, or
    // in lines that scroll down), so the rows before an area, and those after it, are each a
    // run at one end and a binary search finds the rows in between.
    const auto rowsIn = [&](const wxRect& area) {
        const auto rectOf = [&](long row) {
            wxRect rect;
            FList->GetItemRect(row, rect);
            return rect;
        };
        const long first = firstFailing(count, [&](long row) {
            const wxRect rect = rectOf(row);
            return rect.GetRight() < area.GetLeft() || rect.GetBottom() < area.GetTop();
        });
        const long end = firstFailing(count, [&](long row) {
            const wxRect rect = rectOf(row);
            return !(rect.GetLeft() > area.GetRight() || rect.GetTop() > area.GetBottom());
        });
        return std::pair<long, long>(first, end - 1);
    };
    const wxRect view(wxPoint(0, 0), FList->GetClientSize());
    const auto [first, last] = rowsIn(view);
    if (first > last)
        return {first, last};
    // A view's extent on each side, as far as the cache holds every row of it: rows about to
    // come into view are ready, and nothing in the widened view pushes another out.
    wxRect widened = view;
    widened.Inflate(view.GetWidth(), view.GetHeight());
    auto [wideFirst, wideLast] = rowsIn(widened);
    const long spare = std::max(thumbnailCapacity() - (last - first + 1), 0L);
    wideFirst = std::max(wideFirst, first - spare / 2);
    wideLast = std::min(wideLast, last + (spare - (first - wideFirst)));
    return {wideFirst, wideLast};
}

void WindowScanResult::updateThumbnailsInView()
{
    // Nothing to ask for while the window or the controller is being taken down.
    if (!FThumbnailManager || !KXController::instance())
        return;
    const auto [first, last] = thumbnailRowsInView();
    // A fast scroll through thousands of rows decodes only where it stops.
    for (auto pending = FThumbnailRequests.begin(); pending != FThumbnailRequests.end();) {
        QMApp::ScanResultItem* item = *pending;
        const bool inView = item->FListIndex >= first && item->FListIndex <= last;
        if (item->FThumbnailState == QMApp::iisGenerating && inView) {
            ++pending;
            continue;
        }
        item->cancelThumbnail();
        pending = FThumbnailRequests.erase(pending);
    }
    // Pictures are kept for the rows in view only. The cache keeps the decoded image a while
    // longer, so a row that comes back gets its picture again without decoding.
    for (const QMApp::ScanResultItem* held : FThumbnailManager->heldItems()) {
        if (held->FListIndex >= first && held->FListIndex <= last)
            continue;
        if (QMApp::ScanResultItem* item = itemOfRow(held->FListIndex); item == held)
            item->clearThumbnail();
    }
    QMApp::ScanResult* scanResult = controller().getScanResult();
    for (long row = first; row <= last; ++row) {
        QMApp::ScanResultItem* item = itemOfRow(row);
        if (!item)
            continue;
        if (item->FThumbnailState == QMApp::iisLoaded) {
            // Shown now: the cache lets go of the others first.
            scanResult->touchThumbnail(*item);
            continue;
        }
        item->requestThumbnail();
        if (item->FThumbnailState == QMApp::iisGenerating)
            FThumbnailRequests.insert(item);
    }
}

void WindowScanResult::showPreview(int row)
{
    QMApp::ScanResultItem* item = row < 0 ? nullptr : itemOfRow(row);
    // Only one preview is pending: the previous item's request goes, and it is asked for
    // again when it is selected again.
    if (FPreviewItem && FPreviewItem != item)
        FPreviewItem->cancelPreview();
    FPreviewItem = item;
    if (!item) {
        displayPreview(nullptr);
        return;
    }
    // A recovered item's preview is asked for by the first look at it.
    const wxBitmap& preview = item->getPreview();
    displayPreview(&preview);
}

void WindowScanResult::displayPreview(const wxBitmap* bitmap)
{
    const wxSize client = FPreviewPanel->GetClientSize();
    FPreviewWidth = client.GetWidth();
    FPreviewHeight = client.GetHeight();
    if (!bitmap || !bitmap->IsOk() || bitmap->GetWidth() == 0 || bitmap->GetHeight() == 0) {
        FPreviewImage->Hide();
        FPreviewImage->SetBitmap(wxNullBitmap);
        FPreviewNote->Hide();
        FPreviewPanel->Layout();
        return;
    }
    FPreviewImage->SetBitmap(fitPreview(*bitmap, client));
    FPreviewImage->Show();
    FPreviewNote->Show();
    FPreviewPanel->Layout();
    FPreviewPanel->GetSizer()->Layout();
    FPreviewImage->Refresh(true);
}

wxSize WindowScanResult::previewFitSize(const wxSize& bitmap, const wxSize& client)
{
    const int availableWidth = std::max(client.GetWidth() - 10, kMinimumPreviewArea);
    const int availableHeight = std::max(client.GetHeight() - 10, kMinimumPreviewArea);
    if (bitmap.GetWidth() <= availableWidth && bitmap.GetHeight() <= availableHeight)
        return bitmap;
    const float scale = std::min(float(availableWidth) / float(bitmap.GetWidth()),
                                 float(availableHeight) / float(bitmap.GetHeight()));
    // Never a side of 0: a long thin image keeps one pixel.
    return {std::max(1, int(float(bitmap.GetWidth()) * scale)), std::max(1, int(float(bitmap.GetHeight()) * scale))};
}

namespace
{

/// Nearest-pixel sampling of the bitmap's own pixels into an image of the size: only the
/// pixels shown are read, never the whole (camera-sized) source. False when the pixels cannot
/// be reached.
template <class PixelData, bool kAlpha>
bool sample(wxBitmap& source, wxImage& target)
{
    PixelData data(source);
    if (!data)
        return false;
    const int width = target.GetWidth();
    const int height = target.GetHeight();
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] = static_cast<int>(int64_t(x) * source.GetWidth() / width);
    unsigned char* rgb = target.GetData();
    unsigned char* alphaOut = kAlpha ? target.GetAlpha() : nullptr;
    for (int y = 0; y < height; ++y) {
        typename PixelData::Iterator row(data);
        row.OffsetY(data, static_cast<int>(int64_t(y) * source.GetHeight() / height));
        for (int x = 0; x < width; ++x) {
            typename PixelData::Iterator pixel = row;
            pixel.OffsetX(data, columns[static_cast<size_t>(x)]);
            *rgb++ = pixel.Red();
            *rgb++ = pixel.Green();
            *rgb++ = pixel.Blue();
            if constexpr (kAlpha)
                *alphaOut++ = pixel.Alpha();
        }
    }
    return true;
}

}  // namespace

wxBitmap WindowScanResult::fitPreview(const wxBitmap& bitmap, const wxSize& client)
{
    const wxSize size = previewFitSize(bitmap.GetSize(), client);
    if (size == bitmap.GetSize())
        return bitmap;
    const bool alpha = bitmap.HasAlpha();
    wxImage fitted(size, false);
    if (alpha)
        fitted.SetAlpha();
    // Read in place: a second handle on the bitmap would make the toolkit copy all its
    // pixels before handing them out. Nothing is written through it.
    auto& source = const_cast<wxBitmap&>(bitmap);
    const bool sampled = alpha ? sample<wxAlphaPixelData, true>(source, fitted)
                               : sample<wxNativePixelData, false>(source, fitted);
    if (!sampled)
        fitted = bitmap.ConvertToImage().Scale(size.GetWidth(), size.GetHeight());
    return wxBitmap(fitted, bitmap.GetDepth());
}

// ---- The scan result's notifications -----------------------------------------------------------

void WindowScanResult::onItemAdded(QMApp::ScanResultItem&) {}
void WindowScanResult::onItemStateChanged(QMApp::ScanResultItem&) {}

void WindowScanResult::onThumbnailStateChanged(QMApp::ScanResultItem& item)
{
    if (item.FThumbnailState != QMApp::iisGenerating)
        FThumbnailRequests.erase(&item);
    if (!FThumbnailManager)
        return;
    FThumbnailManager->itemThumbStateUpdated(item);
    if (!isThumbnailView() || itemOfRow(item.FListIndex) != &item)
        return;
    FList->SetItemImage(item.FListIndex, FThumbnailManager->getImageIndex(item));
    FList->RefreshItem(item.FListIndex);
}

void WindowScanResult::onPreviewStateChanged(QMApp::ScanResultItem& item)
{
    if (&item == FPreviewItem)
        showPreview(item.FListIndex);
}

void WindowScanResult::onItemRemoved(QMApp::ScanResultItem& item)
{
    // The item is destroyed right after: its row stays, without an item, and nothing keeps a
    // pointer to it.
    if (itemOfRow(item.FListIndex) == &item)
        FList->SetItemPtrData(item.FListIndex, 0);
    FThumbnailRequests.erase(&item);
    if (FThumbnailManager)
        FThumbnailManager->forgetItem(item);
    if (FPreviewItem == &item) {
        FPreviewItem = nullptr;
        displayPreview(nullptr);
    }
}

void WindowScanResult::onTargetFileNameChanged(QMApp::ScanResultItem&) {}
void WindowScanResult::onItemUpdated(QMApp::ScanResultItem&) {}
