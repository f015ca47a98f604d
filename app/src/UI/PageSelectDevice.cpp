/*
 * Lets the user pick the device or image file to work on, and enables Start only when the current
 * operation can run on it. Device changes and new texts merely set flags; onIdle then rescans or
 * refills the grid. The choice itself lives in the controller as a device name, so after every
 * refill selectStoredDevice looks it up again and marks its row. Each path that alters the choice
 * ends in updateStartButton, which enables Start or shows why it is off. The graphics must be
 * loaded before rows can be drawn properly, since updateGraphics installs the renderer.
 */
#include "UI/PageSelectDevice.h"

#include "Application/KXController.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "OEM/Group.h"
#include "OEM/Value.h"
#include "QM/Device.h"
#include "UI/GridCellRendererDevice.h"
#include "UI/WindowSetup.h"
#include "WXUtils/SkinLoading.h"
#include "WXUtils/TextFitting.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(PageSelectDevice, wxPanel);

wxBEGIN_EVENT_TABLE(PageSelectDevice, wxPanel)
    EVT_INIT_DIALOG(PageSelectDevice::onInitDialog)
    EVT_WINDOW_DESTROY(PageSelectDevice::onDestroy)
    EVT_IDLE(PageSelectDevice::onIdle)
    EVT_GRID_SELECT_CELL(PageSelectDevice::onGridCell)
    EVT_CHECKBOX(PageSelectDevice::kCheckFragmentedId, PageSelectDevice::onFragmentedChecked)
    EVT_BUTTON(PageSelectDevice::kButtonBackId, PageSelectDevice::onBack)
    EVT_BUTTON(PageSelectDevice::kButtonStartId, PageSelectDevice::onStart)
    EVT_BUTTON(PageSelectDevice::kButtonHelpId, PageSelectDevice::onHelp)
wxEND_EVENT_TABLE()

namespace
{
// A rescan started by a device page is running: the scanning dialog's modal loop delivers idle
// events to the page again, which must not start a second one.
bool gRescanRunning = false;

// A setting that is not a 32-bit integer reads as -1, so callers must cope with a negative size.
int intOf(OEM::Group& oem, const std::string& path)
{
    const OEM::TypedValue& value = oem.value(path).getValue();
    return value.kind() == OEM::vkInt32 ? value.asInt32() : -1;
}

// A missing configuration or value reads as an empty text.
std::string userText(const char* name)
{
    Configuration::Group* values = KXController::instance()->getConfiguration();
    return values && values->hasValue(name) ? values->value(name)->asString() : std::string();
}

void setUserText(const char* name, const std::string& text)
{
    if (Configuration::Group* values = KXController::instance()->getConfiguration())
        values->value(name)->setString(text);
}
}  // namespace

PageSelectDevice::PageSelectDevice() = default;

PageSelectDevice::PageSelectDevice(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    Create(parent, kWindowId, wxDefaultPosition, size, wxTAB_TRAVERSAL, "panel");
    createControls();
    Centre(wxBOTH);
}

// The watcher's callback holds this page's pointer, so the subscription must end before the page
// is gone.
PageSelectDevice::~PageSelectDevice() { FWatcher.reset(); }

void PageSelectDevice::createControls()
{
    KXController* controller = KXController::instance();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    // The buttons stand in a column beside the list: under it they would leave the list about
    // two rows of the wizard's height.
    auto* listAndButtons = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(listAndButtons, 1, wxEXPAND, 0);
    FGridDevices = new wxGrid(this, kGridId, wxDefaultPosition, wxSize(200, 150), wxVSCROLL | wxBORDER_SIMPLE, "grid");
    FGridDevices->SetDefaultColSize(50);
    FGridDevices->SetDefaultRowSize(25);
    FGridDevices->SetColLabelSize(25);
    FGridDevices->SetRowLabelSize(50);
    // One column is enough: a cell stores only the device identifier, and the renderer draws the
    // icon and text from it. The single row is a placeholder until fillGrid replaces it.
    FGridDevices->CreateGrid(1, 1, wxGrid::wxGridSelectCells);
    listAndButtons->Add(FGridDevices, 1, wxEXPAND | wxALL, 10);
    auto* buttonSizer = new wxBoxSizer(wxVERTICAL);
    listAndButtons->Add(buttonSizer, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, 5);
    // Builds one button with its caption below. The button and caption come in as references to
    // pointers, so the lambda sets the page's own members.
    const auto column = [&](wxWindowID id, const char* label, wxBitmapButton*& button, wxStaticText*& caption) {
        auto* columnSizer = new wxBoxSizer(wxVERTICAL);
        buttonSizer->Add(columnSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 5);
        button = new wxBitmapButton(this, id, wxNullBitmap, wxDefaultPosition, wxSize(kButtonWidth, kButtonHeight),
                                    wxBU_AUTODRAW, wxDefaultValidator, "button");
        columnSizer->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        caption = new wxStaticText(this, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
        columnSizer->Add(caption, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    };
    column(kButtonBackId, "LabelBack", FButtonBack, FLabelBack);
    column(kButtonStartId, "LabelStart", FButtonStart, FLabelStart);
    column(kButtonHelpId, "LabelHelp", FButtonHelp, FLabelHelp);

    FLabelStartOff = new wxStaticText(this, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    // Hidden from the start; updateStartButton shows it when there is a reason to give.
    FLabelStartOff->Hide();
    sizer->Add(FLabelStartOff, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* checkSizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(checkSizer, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    FCheckFragmented = new wxCheckBox(this, kCheckFragmentedId, "Checkbox", wxDefaultPosition, wxDefaultSize, 0,
                                      wxDefaultValidator, "check");
    FCheckFragmented->SetValue(false);
    checkSizer->Add(FCheckFragmented, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    Bind(wxEVT_DESTROY, &PageSelectDevice::onDestroy, this, kWindowId);
    // The callback may run until FWatcher is reset, which happens in onDestroy or at the latest in
    // the destructor.
    FWatcher = controller->desktop().watchDeviceChanges(
        [this](const Application::DeviceChange& change) { onDeviceChange(change); });

    const int mode = controller->getMode();
    // A range test, so it depends on the recovery modes having neighbouring values from
    // kModePhotos to kModeAllFiles. A new mode placed between them would show the box too.
    FCheckFragmented->Show(mode >= KXController::kModePhotos && mode <= KXController::kModeAllFiles);
    const bool accepted = KXController::getDefragmentation();
    FCheckFragmented->SetValue(accepted);
    // If the option is already on, its warning counts as accepted, and switching it off and on
    // again asks nothing.
    FFragmentedAccepted = accepted;
}

void PageSelectDevice::updateGraphics()
{
    KXController* controller = KXController::instance();
    OEM::Group& oem = controller->oem();
    WXUtils::loadButtonImages(FButtonBack, oem.group("UI/Graphics/PageSelectDevice/ButtonBack"));
    WXUtils::loadButtonImages(FButtonStart, oem.group("UI/Graphics/PageSelectDevice/ButtonStart"));
    WXUtils::loadButtonImages(FButtonHelp, oem.group("UI/Graphics/PageSelectDevice/ButtonHelp"));
    for (wxWindow* window : std::initializer_list<wxWindow*>{FButtonBack, FButtonStart, FButtonHelp, FLabelBack,
                                                             FLabelStart, FLabelHelp, FCheckFragmented})
        controller->applyStyle(window, "ButtonDevicePage");
    controller->applyStyle(FLabelStartOff, "LabelGeneric");

    auto* renderer = new GridCellRendererDevice;
    // The sizes come from the skin. A line count that cannot be read becomes -1, and the
    // renderer's loop from 1 then yields no lines.
    renderer->FItemHeight = intOf(oem, "UI/Config/DeviceList/ItemHeight");
    renderer->FIconWidth = intOf(oem, "UI/Config/DeviceList/IconWidth");
    renderer->FLineCount = intOf(oem, "UI/Config/DeviceList/LineCount");
    renderer->FVerticalTextBorder = intOf(oem, "UI/Config/DeviceList/VerticalTextBorder");
    renderer->FHorizontalTextBorder = intOf(oem, "UI/Config/DeviceList/HorizontalTextBorder");
    renderer->FTextPrefix = "PageSelectDevice.";

    FGridDevices->SetColLabelSize(0);
    FGridDevices->SetRowLabelSize(0);
    FGridDevices->EnableEditing(false);
    // The second argument resizes existing rows as well, so the rows match the height the renderer
    // calculates with.
    FGridDevices->SetDefaultRowSize(renderer->FItemHeight, true);
    FGridDevices->EnableGridLines(false);
    FGridDevices->SetSelectionMode(wxGrid::wxGridSelectRows);
    FGridDevices->SetCellHighlightROPenWidth(0);
    FGridDevices->SetCellHighlightPenWidth(0);
    // Room for kVisibleRows whole rows: the page's layout never squeezes the list below them.
    const int rowsHeight = kVisibleRows * std::max(renderer->FItemHeight, 1);
    FGridDevices->SetMinSize(wxSize(kMinimumListWidth, rowsHeight + FGridDevices->GetWindowBorderSize().y));
    // The grid takes over the renderer here, so it must not be deleted by the page.
    FGridDevices->SetDefaultRenderer(renderer);
    controller->applyStyle(FGridDevices, "DeviceList");
}

void PageSelectDevice::updateTexts()
{
    KXController* controller = KXController::instance();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    FLabelBack->SetLabel(controller->translate("PageSelectDevice.ButtonBack", none));
    FLabelStart->SetLabel(controller->translate("PageSelectDevice.ButtonStart", none));
    FLabelHelp->SetLabel(controller->translate("PageSelectDevice.ButtonHelp", none));
    FCheckFragmented->SetLabel(controller->translate("PageSelectDevice.LabelFragmentedEnabled", none));
    // The grid is refilled at the next idle event, not here.
    FRefillPending = true;
    // Has to follow the new labels, since their size goes into the height measured there.
    reserveStartOffRoom();
    Layout();
}

void PageSelectDevice::reserveStartOffRoom()
{
    // The wizard takes the page's size when it shows it and keeps it: the line that says why
    // Start is off, shown later, takes its room from the list, which must keep its rows.
    SetMinSize(wxDefaultSize);
    // The total already includes the reason line if it is showing, so its height is taken off
    // before the full reserve is added. With a total of 400, a shown line of 36 and a text height
    // of 18, the result is 364 + 18 * kStartOffLines.
    int height = GetSizer()->CalcMin().GetHeight();
    if (FLabelStartOff->IsShown())
        height -= FLabelStartOff->GetMinSize().GetHeight();
    height += kStartOffLines * FLabelStartOff->GetTextExtent("Xg").GetHeight();
    SetMinSize(wxSize(-1, height));
}

// Only sets a flag, so several changes arriving before the next idle event cause a single rescan.
void PageSelectDevice::onDeviceChange(const Application::DeviceChange&) { FDeviceChanged = true; }

void PageSelectDevice::onInitDialog(wxInitDialogEvent& event) { event.Skip(); }

void PageSelectDevice::onDestroy(wxWindowDestroyEvent& event)
{
    // Runs for the page's own destruction (twice: the table entry and the bound one) and for
    // every child's; only the page's own ends the subscription.
    if (event.GetEventObject() == this)
        FWatcher.reset();
    event.Skip();
}

void PageSelectDevice::onIdle(wxIdleEvent& event)
{
    event.Skip();
    KXController* controller = KXController::instance();
    if (!controller)
        return;
    if (FDeviceChanged && !gRescanRunning) {
        // Cleared before the rescan: a change reported while it runs sets the flag again and leads
        // to another rescan later, instead of being lost.
        FDeviceChanged = false;
        gRescanRunning = true;
        ++FRescanCount;
        controller->rescanDevices();
        // Set after the rescan so that the grid is rebuilt from the new device list, in the block
        // below.
        FRefillPending = true;
        gRescanRunning = false;
    }
    if (FRefillPending) {
        // Cleared first, so a refill requested while the grid is being filled stays pending for
        // the next idle event.
        FRefillPending = false;
        fillGrid();
    }
}

// Rebuilds the rows from the controller's devices and adds the open-file row at the end. Three
// devices give four rows: 0 to 2 for the devices and 3 for opening a file. onGridCell relies on
// that row being the last.
void PageSelectDevice::fillGrid()
{
    // The first call removes the placeholder row from CreateGrid; later calls remove the previous
    // list.
    if (FGridDevices->GetNumberRows() > 0)
        FGridDevices->DeleteRows(0, FGridDevices->GetNumberRows());
    const size_t count = KXController::getDeviceCount();
    FGridDevices->AppendRows(static_cast<int>(count + 1));
    for (size_t index = 0; index < count; ++index)
        FGridDevices->SetCellValue(static_cast<int>(index), 0,
                                   wxString::FromUTF8(KXController::getDevice(index)->getIdentifier()));
    FGridDevices->SetCellValue(static_cast<int>(count), 0, GridCellRendererDevice::kOpenFileRow);
    selectStoredDevice();
}

// Marks the row of the stored device and brings it into view. If startableDevice finds none, the
// loop does not run and no row stays selected.
void PageSelectDevice::selectStoredDevice()
{
    // The single column is stretched to the visible width, again on each call, because the client
    // size may have changed.
    FGridDevices->SetColSize(0, FGridDevices->GetClientSize().GetWidth());
    const wxString stored = wxString::FromUTF8(KXController::instance()->selectedDeviceName());
    FGridDevices->ClearSelection();
    for (int row = 0; startableDevice() && row < FGridDevices->GetNumberRows(); ++row) {
        if (FGridDevices->GetCellValue(row, 0) == stored) {
            FGridDevices->SelectRow(row, false);
            FGridDevices->MakeCellVisible(row, 0);
            break;
        }
    }
    updateStartButton();
}

// Returns the stored device if it is still in the list, otherwise null. For a wipe, a device
// stored before this page opened does not count: FChosenHere demands a choice made on this page.
QM::Device* PageSelectDevice::startableDevice() const
{
    // Only a row of the visible list: the controller's look-up would fall back to the first of
    // all devices, which the user never chose.
    if (KXController::instance()->getMode() == KXController::kModeWipe && !FChosenHere)
        return nullptr;
    const std::string stored = KXController::instance()->selectedDeviceName();
    for (QM::Device* device : KXController::instance()->devices())
        if (device && stored == device->getIdentifier())
            return device;
    return nullptr;
}

// Returns the last part of the translation key that says why Start is off, or an empty text if the
// device can be used. The first failing test wins, so the order decides which reason the user
// sees. reason is filled only for a bad image file and for a refused wipe.
std::string PageSelectDevice::startOffKey(const QM::Device& device, std::string& reason) const
{
    KXController* controller = KXController::instance();
    if (!device.hasReadAccess())
        return "NoReadAccess";
    const bool imageFile = device.getDeviceClass() == Devices::dcVirtual;
    if (imageFile) {
        // The file name may be null and is then checked as an empty name.
        const std::string problem = KXController::imageFileProblem(device.getFileName() ? device.getFileName() : "");
        if (!problem.empty()) {
            reason = controller->translateUTF8(problem, Application::Controller::noVariables());
            return "ImageFile";
        }
    }
    if (!device.isReady())
        return "NotReady";
    // Recovery and backup need no more than a readable, ready device; the tests below concern
    // wiping alone.
    if (controller->getMode() != KXController::kModeWipe)
        return std::string();
    // A device that must not be wiped (the system's disk, one holding the program's folders)
    // is never startable for a wipe.
    if (imageFile)
        return "WipeImageFile";
    // Read-only by the device itself (a card's lock switch, a loop device set up read-only):
    // unlike the access check below, no right given to the user changes that.
    if (device.isReadOnly())
        return "ReadOnly";
    if (!device.hasWriteAccess())
        return "NoWriteAccess";
    // Asked last, once the device is known to be writable; an empty answer means that the wipe may
    // start.
    reason = controller->wipeRefusal(device);
    return reason.empty() ? std::string() : "WipeRefused";
}

void PageSelectDevice::updateStartButton()
{
    const QM::Device* device = startableDevice();
    std::string reason;
    // No device also gives an empty key, so the key alone does not allow a start; the next line
    // tests both. With nothing chosen, Start is off and no reason is shown.
    const std::string key = device ? startOffKey(*device, reason) : std::string();
    FButtonStart->Enable(device && key.empty());
    const bool wasShown = FLabelStartOff->IsShown();
    if (key.empty()) {
        FLabelStartOff->Hide();
    } else {
        KXController* controller = KXController::instance();
        Translation::VariableSet variables;
        // The device cannot be null here, because only startOffKey produces a key that is not
        // empty.
        controller->fillInDeviceVars(device, variables);
        variables.set("Reason", reason);
        // Wrapped to the page's width within its margins: a long reason takes lines, in the room
        // the page keeps for them.
        WXUtils::setWrappedLabel(FLabelStartOff, controller->translate("PageSelectDevice.StartOff." + key, variables),
                                 std::max(50, GetClientSize().GetWidth() - 20), kStartOffLines);
        FLabelStartOff->Show();
    }
    // A visible reason may have changed its number of lines, so the layout is redone even if the
    // line was showing before. It is skipped only when the line was hidden and stays hidden.
    if (wasShown != FLabelStartOff->IsShown() || FLabelStartOff->IsShown())
        Layout();
}

// Joins descriptions and patterns with "|" in alternation, as wxWidgets file dialogs expect: name,
// pattern, name, pattern.
wxString PageSelectDevice::imageWildcard() const
{
    KXController* controller = KXController::instance();
    const Translation::VariableSet& none = Application::Controller::noVariables();
    return controller->translate("PageSelectDevice.SelectImageFileImageFileFilterName", none) + "|" +
           kImagePatterns + "|" + controller->translate("PageSelectDevice.SelectImageFileAllFilesFilterName", none) +
           "|" + kAllPattern;
}

// Asks for an image file, adds it as a device and makes it the stored choice. A cancelled dialog
// or a refused file leaves the previous choice in place.
void PageSelectDevice::chooseImageFile()
{
    KXController* controller = KXController::instance();
    const std::optional<std::string> chosen = controller->desktop().chooseFile(
        controller->getSetupWindow(),
        controller->translate("PageSelectDevice.SelectImageFileMessage", Application::Controller::noVariables()),
        userText("OpenPath"), userText("OpenFile"), imageWildcard(), false);
    if (chosen && !chosen->empty()) {
        // Splits the name to prepare the next dialog: "/data/disk.img" stores "/data" as the
        // folder and "disk.img" as the file. Without a slash the folder is empty and the whole
        // text is the file. This happens even if the file is refused afterwards.
        const size_t slash = chosen->rfind('/');
        setUserText("OpenPath", slash == std::string::npos ? std::string() : chosen->substr(0, slash));
        setUserText("OpenFile", slash == std::string::npos ? *chosen : chosen->substr(slash + 1));
        ErrorCodes::EResult result = ErrorCodes::resOK;
        if (QM::Device* device = KXController::addImageFile(*chosen, &result)) {
            KXController::setSelectedDevice(device->getIdentifier());
            // Picking a file counts as a choice made on this page, which startableDevice requires
            // for a wipe.
            FChosenHere = true;
            // The new device has no row yet; the refill at the next idle event adds and selects
            // it.
            FRefillPending = true;
        } else {
            Translation::VariableSet variables;
            variables.set("FileName", *chosen);
            variables.set("Reason", controller->imageFileReason(*chosen, result));
            controller->showMessage(controller->translate("PageSelectDevice.ImageFileRefusedText", variables),
                                    controller->translate("PageSelectDevice.ImageFileRefusedTitle", variables),
                                    KXController::kOK, controller->getSetupWindow());
        }
    }
    // Also runs after a cancel or a refusal, to move the selection from the open-file row back to
    // the stored device, if there is one.
    selectStoredDevice();
}

void PageSelectDevice::onGridCell(wxGridEvent& event)
{
    event.Skip();
    const wxArrayInt rows = FGridDevices->GetSelectedRows();
    // Acts only on exactly one selected row; with none or several, the stored choice stays as it
    // is.
    if (rows.size() == 1 && rows[0] >= 0) {
        const int row = rows[0];
        // The last row stands for no device, so its text must never be stored as a device name.
        if (row == FGridDevices->GetNumberRows() - 1) {
            chooseImageFile();
        } else {
            KXController::setSelectedDevice(std::string(FGridDevices->GetCellValue(row, 0).utf8_str()));
            FChosenHere = true;
        }
    }
    // Needed after every selection event, as the new device may be usable or not for the current
    // mode.
    updateStartButton();
}

// Switching the option off takes effect at once. Switching it on shows a warning first, unless
// that was already accepted, and FFragmentedAccepted remembers the answer for this page.
void PageSelectDevice::onFragmentedChecked(wxCommandEvent&)
{
    KXController* controller = KXController::instance();
    if (!FCheckFragmented->GetValue()) {
        KXController::setDefragmentation(false);
        return;
    }
    if (FFragmentedAccepted) {
        KXController::setDefragmentation(true);
        return;
    }
    const Translation::VariableSet& none = Application::Controller::noVariables();
    const int answer = controller->showMessage(controller->translate("PageSelectDevice.FragmentedWarningMessage", none),
                                               controller->translate("PageSelectDevice.FragmentedWarningTitle", none),
                                               2 | 8 | 128, wxTheApp->GetTopWindow());
    // Any other answer, including closing the message, leaves the setting unchanged.
    if (answer == 2) {
        KXController::setDefragmentation(true);
        FFragmentedAccepted = true;
    } else {
        // Setting the value from code sends no checkbox event, so this does not call the handler
        // again.
        FCheckFragmented->SetValue(false);
    }
}

void PageSelectDevice::onBack(wxCommandEvent& event)
{
    event.Skip();
    KXController* controller = KXController::instance();
    WindowSetup* wizard = controller->getSetupWindow();
    if (!wizard)
        return;
    // The flag tells which pages lead here. With it on, the three content modes go back to the
    // content page and other modes, such as backup or wipe, to the mode page; with it off, the
    // action page is the way back.
    if (controller->oemFlag("Settings/UndeleteEnabled")) {
        const int mode = controller->getMode();
        const bool contentChoice = mode == KXController::kModePhotos || mode == KXController::kModeAudioVideo ||
                                   mode == KXController::kModeAllFiles;
        wizard->FRequestedPage = contentChoice ? WindowSetup::kPageContentType : WindowSetup::kPageMode;
    } else {
        wizard->FRequestedPage = WindowSetup::kPageAction;
    }
}

void PageSelectDevice::onStart(wxCommandEvent& event)
{
    event.Skip();
    // Passes no arguments, since the mode and the chosen device are already stored in the
    // controller. The button can be pressed only while updateStartButton has it enabled.
    KXController::instance()->requestPendingAction();
}

void PageSelectDevice::onHelp(wxCommandEvent&) { KXController::instance()->openHelp(); }
