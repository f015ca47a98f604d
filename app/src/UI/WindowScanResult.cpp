#include "UI/WindowScanResult.h"

#include "Application/KXController.h"
#include "FileInf/FileTypes.h"
#include "OEM/Group.h"
#include "QM/Device.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "Translation/VariableSet.h"
#include "UI/ThumbnailManager.h"
#include "WXUtils/SkinLoading.h"

#include <wx/bmpbuttn.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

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
    FSplitter->SplitHorizontally(FPreviewPanel, FList, 300);

    FStatusBar = new wxStatusBar(FMainPanel, kStatusBarId, wxSTB_SIZEGRIP | wxBORDER_NONE, "statusBar");
    FStatusBar->SetFieldsCount(3);
    mainSizer->Add(FStatusBar, 0, wxALL | wxEXPAND, 5);

    FList->Bind(wxEVT_SIZE, &WindowScanResult::onListSize, this, kListId);

    Application::GUIController::restoreWindowPlacement(this, "WindowScanResult");
    Application::GUIController::restoreSashPosition(FSplitter, "WindowScanResultSplitter");

    updateGraphics();
    updateTexts();

    FList->SetImageList(&FSystemIcons.imageList(), wxIMAGE_LIST_SMALL);
    setThumbnailView(false);
    enableItemCommands();

    FStatusTimer.Bind(wxEVT_TIMER, &WindowScanResult::updateStatusBar, this);
    FStatusTimer.Start(kStatusInterval, wxTIMER_CONTINUOUS);

    Centre(wxBOTH);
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
    if (FList)
        FList->SetImageList(FThumbnailManager->getImageList(), wxIMAGE_LIST_NORMAL);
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

void WindowScanResult::refreshStatusBar()
{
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
    const char* const fields[] = {"WindowScanResult.StatusField1", "WindowScanResult.StatusField2",
                                  "WindowScanResult.StatusField3"};
    for (int field = 0; field < 3; ++field) {
        // Five times a second: an unchanged text is not set again, so an idle window paints
        // nothing.
        const wxString text = kx.translate(fields[field], variables);
        if (FStatusBar->GetStatusText(field) != text)
            FStatusBar->SetStatusText(text, field);
    }
}

// ---- Commands (filled in below) -----------------------------------------------------------

void WindowScanResult::OnCommand(wxCommandEvent& event) { event.Skip(); }

void WindowScanResult::enableItemCommands()
{
    const bool selected = FSelectedIndex != -1;
    FButtonOpen->Enable(selected);
    FButtonProperties->Enable(selected);
    GetMenuBar()->Enable(kItemFileOpenId, selected);
    GetMenuBar()->Enable(kItemFilePropertiesId, selected);
}

void WindowScanResult::openItem() {}
void WindowScanResult::showProperties() {}
void WindowScanResult::openOutputFolder() {}
void WindowScanResult::openHomePage() {}

void WindowScanResult::onClose(wxCloseEvent& event)
{
    if (FAllowClose) {
        if (QMApp::ScanResult* scanResult = controller().getScanResult())
            scanResult->setEventHandler(nullptr);
        Application::GUIController::saveWindowPlacement(this, "WindowScanResult");
        Application::GUIController::saveSashPosition(FSplitter, "WindowScanResultSplitter");
        event.Skip();
        return;
    }
    if (event.CanVeto())
        event.Veto();
    controller().returnToWizard();
}

void WindowScanResult::onDestroy(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (event.GetWindow() != this)
        return;
    FStatusTimer.Stop();
    FList->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    FList->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    FThumbnailManager.reset();
}

void WindowScanResult::onIdle(wxIdleEvent& event) { event.Skip(); }
void WindowScanResult::onItemSelected(wxListEvent& event) { event.Skip(); }
void WindowScanResult::onItemDeselected(wxListEvent& event) { event.Skip(); }
void WindowScanResult::onListSize(wxSizeEvent& event) { event.Skip(); }

// ---- Rows, thumbnails, preview (filled in below) -------------------------------------------

void WindowScanResult::addItem(QMApp::ScanResultItem*) {}
void WindowScanResult::setThumbnailView(bool thumbnails)
{
    FMenuView->Check(thumbnails ? kItemViewThumbnailsId : kItemViewListId, true);
}
bool WindowScanResult::isThumbnailView() const { return FList->HasFlag(wxLC_ICON); }
void WindowScanResult::requestThumbnails() {}
void WindowScanResult::showPreview(int) {}
void WindowScanResult::displayPreview(const wxBitmap*) {}
QMApp::ScanResultItem* WindowScanResult::itemOfRow(long) const { return nullptr; }

void WindowScanResult::onItemAdded(QMApp::ScanResultItem&) {}
void WindowScanResult::onItemStateChanged(QMApp::ScanResultItem&) {}
void WindowScanResult::onThumbnailStateChanged(QMApp::ScanResultItem&) {}
void WindowScanResult::onPreviewStateChanged(QMApp::ScanResultItem&) {}
void WindowScanResult::onItemRemoved(QMApp::ScanResultItem&) {}
void WindowScanResult::onTargetFileNameChanged(QMApp::ScanResultItem&) {}
void WindowScanResult::onItemUpdated(QMApp::ScanResultItem&) {}
