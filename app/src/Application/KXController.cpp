/*
 * Holds the wizard and the results window together from start to exit, and serves them with
 * messages, help, options and key chords. initialize builds the wizard and shows it once the
 * agreement is settled; a requested action then waits in FActionPending for the idle event. While
 * a flow runs, closing or going back is just requested, and the flow carries it out later through
 * endProgram or leaveResults. Both remove unsaved work files, which works only while the scan
 * result and FSavedItems are still filled. Either window can be hidden or null, so the methods
 * test before using one.
 */
#include "Application/KXController.h"

#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/Value.h"
#include "Platform/File.h"
#include "Platform/Process.h"
#include "QM/Device.h"
#include "QMApp/DeviceJob.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/WorkDirectories.h"
#include "Translation/TranslationManager.h"
#include "Translation/VariableSet.h"
#include "UI/DialogLicense.h"
#include "UI/DialogMessage.h"
#include "UI/DialogOptions.h"
#include "UI/DialogProgress.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowScanningDevices.h"
#include "UI/WindowSetup.h"
#include "Utils/UnicodeConversion.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace
{
KXController* gKXController = nullptr;
}  // namespace

KXController::KXController() { gKXController = this; }

KXController::~KXController()
{
    // Workers exist only inside a flow; one still running at the end is stopped here.
    FBackupThread.reset();
    FWipeThread.reset();
    // The results window reads the controller while it lives: it goes first.
    if (FResultWindow) {
        FResultWindow->FAllowClose = true;
        delete FResultWindow;
        FResultWindow = nullptr;
    }
    // The pointer is cleared only if it is still this object's, so a controller made later stays
    // registered.
    if (gKXController == this)
        gKXController = nullptr;
}

KXController* KXController::instance() { return gKXController; }

// A value of another kind than bool reads as false.
bool KXController::oemFlag(const std::string& path)
{
    const OEM::TypedValue& value = oem().value(path).getValue();
    return value.kind() == OEM::vkBool && value.asBool();
}

void KXController::addSearchFolderOnce(const std::string& folder)
{
    if (folder.empty())
        return;
    const std::wstring wide = Utils::toWide(folder);
    // Kept in the order of the calls; a folder that two of them name is entered once.
    if (std::find(FSearchFolders.begin(), FSearchFolders.end(), wide) == FSearchFolders.end())
        FSearchFolders.push_back(wide);
}

void KXController::initialize()
{
    KXControllerBase::initialize();
    // Every start shows the removable devices only; H adds the fixed disks for this run.
    setShowAllDevices(false);

    // The programs this one starts are looked for in the install folders and the developer's
    // folder, never in the start-up folder: the program may run as root.
    addSearchFolderOnce(getApplicationResourcePath());
    addSearchFolderOnce(getApplicationExecutablePath());
    addSearchFolderOnce(getDebugBasePath());
    if (oemFlag("Settings/WipeLaunchesDriveward"))
        addSearchFolderOnce(getApplicationResourcePath() + "Driveward/");

    const OEM::TypedValue& productId = oem().value("Settings/SingleInstanceID").getValue();
    // A ProductID that is defined already wins over the OEM value.
    if (!getTranslationManager()->FGlobalVariables.contains("ProductID"))
        getTranslationManager()->FGlobalVariables.set("ProductID", productId.asString());

    // The wizard exists before the agreement is asked for but stays hidden until it is accepted.
    FSetupWindow = new WindowSetup(nullptr, WindowSetup::kWindowId, "WindowSetup", wxDefaultPosition,
                                   wxSize(400, 300));
    if (!showAgreement()) {
        KX_LOG_THIS(Log::llInfo) << "The end-user agreement was declined";
        std::exit(1);
    }
    // Set before showSplash, which does nothing while isMainWindowShown is false. The same test
    // keeps timer ticks from putting the splash over the agreement dialog.
    FMainWindowShown = true;
    FSetupWindow->Show();
    showSplash();

    Application::KeySequence options;
    // handleKeySequence compares these names literally, so they must be changed in both places.
    options.FName = "Options";
    options.FModifiers = Application::KeySequence::kmControl;
    options.FKeyCodes = {'O'};
    addKeySequence(options);
    Application::KeySequence toggle;
    toggle.FName = "ToggleHDD";
    // No modifier at all: H alone matches, Ctrl+H does not.
    toggle.FModifiers = 0;
    toggle.FKeyCodes = {'H'};
    addKeySequence(toggle);
}

bool KXController::isMainWindowShown() { return FMainWindowShown; }

bool KXController::showAgreement()
{
    if (!oem().hasValue("Settings/RequireLicenceAccept") || !oemFlag("Settings/RequireLicenceAccept"))
        return true;
    // Accepted for this version: a new version asks again.
    const std::string name = getLongVersion() + "AcceptedLicence";
    Configuration::Group* values = getConfiguration();
    if (values && values->hasValue(name) && values->value(name)->asInt() != 0)
        return true;
    DialogLicense dialog(nullptr, DialogLicense::kWindowId, "DialogLicense", wxDefaultPosition, wxSize(500, 400));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // Without a configuration the acceptance holds for this run only and is asked for again at the
    // next start. Otherwise it is written at once, not left to a clean exit.
    if (values) {
        values->value(name)->setInt(1);
        saveConfiguration();
    }
    return true;
}

// The results window if it is on screen, else the wizard, which may itself be hidden or null.
wxWindow* KXController::shownWindow() const
{
    return FResultWindow && FResultWindow->IsShown() ? static_cast<wxWindow*>(FResultWindow) : FSetupWindow;
}

void KXController::exitApplication()
{
    if (FFlowRunning) {
        // The flow's modal dialogs are still on the stack, so the wish is passed on and the flow
        // ends the program once they have closed.
        requestCloseDuringFlow(ECloseAction::kExit);
        return;
    }
    endProgram(true);
}

// With confirm false the user has agreed already, as when closeAfterFlow ends a flow that was
// stopped to close.
void KXController::endProgram(bool confirm)
{
    // The files of an aborted save step are only in the scratch space, which goes with the run.
    if (confirm && !confirmLeavingUnsaved(shownWindow()))
        return;
    KX_LOG_THIS(Log::llInfo) << "Leaving the program";
    discardUnsavedWorkFiles();
    // Hidden windows are destroyed here. The one on screen is left alone; if that is the results
    // window, the destructor deletes it.
    if (FResultWindow && !FResultWindow->IsShown()) {
        FResultWindow->FAllowClose = true;
        FResultWindow->Destroy();
        FResultWindow = nullptr;
    }
    if (FSetupWindow && !FSetupWindow->IsShown()) {
        FSetupWindow->Destroy();
        FSetupWindow = nullptr;
    }
    if (wxTheApp)
        wxTheApp->ExitMainLoop();
}

void KXController::returnToWizard()
{
    // A flow's own modal dialogs are up: the flow asks, and ends its windows itself.
    if (FFlowRunning) {
        requestCloseDuringFlow(ECloseAction::kReturnToWizard);
        return;
    }
    leaveResults(true);
}

// Goes from the results back to the wizard. Without a results window on screen there is nothing to
// go back from, and the call ends the program instead.
void KXController::leaveResults(bool confirm)
{
    if (!FResultWindow || !FResultWindow->IsShown()) {
        endProgram(confirm);
        return;
    }
    if (confirm && !confirmLeavingUnsaved(FResultWindow))
        return;
    // The page is requested before the wizard is shown, so that it does not come up on the page it
    // was left on.
    resetWizardPage();
    if (FSetupWindow)
        FSetupWindow->Show();
    WindowScanResult* window = FResultWindow;
    // Cleared before Close, so code that runs during the closing already finds the wizard through
    // shownWindow.
    FResultWindow = nullptr;
    window->FAllowClose = true;
    window->Close();
    // Has to come before the two clear calls below: it walks the result's items and asks
    // FSavedItems which of them were saved.
    discardUnsavedWorkFiles();
    if (QMApp::ScanResult* result = getScanResult()) {
        // The listener can be the results window that was just closed; it is detached first so
        // that clearing the items does not notify it.
        result->setEventHandler(nullptr);
        result->clear();
    }
    // The set is keyed by item addresses. Once the items are gone, an old entry could match a new
    // item at the same address and pass it off as saved.
    FSavedItems.clear();
}

void KXController::discardUnsavedWorkFiles()
{
    const QMApp::ScanResult* result = getScanResult();
    // While a worker scans or saves, the work files are in use and stay.
    if (!result || isScanning() || isSaving())
        return;
    QMApp::WorkDirectories& work = getWorkDirectories();
    size_t removed = 0;
    for (const auto& item : result->items()) {
        // A saved item follows its saved file: only what still lies in the scratch space goes.
        if (FSavedItems.contains(item.get()) || !work.isWorkFile(item->getWorkFileName()))
            continue;
        // Counts the files that were really removed: one that is gone already or cannot be deleted
        // is passed over without a message.
        if (Platform::removeFile(item->getWorkFileName()) == 0)
            ++removed;
    }
    if (removed > 0) {
        KX_LOG_THIS(Log::llInfo) << "Removed " << removed << " work files of files that were not saved";
    }
}

void KXController::resetWizardPage()
{
    if (FSetupWindow)
        FSetupWindow->FRequestedPage = oemFlag("Settings/UndeleteEnabled") ? WindowSetup::kPageMode
                                                                            : WindowSetup::kPageAction;
}

void KXController::rescanDevices()
{
    WindowScanningDevices dialog(FSetupWindow, WindowScanningDevices::kWindowId, "WindowScanningDevices",
                                 wxDefaultPosition, wxSize(400, 300));
    dialog.ShowModal();
}

// The qualified call reaches the model's own rescan; a plain rescanDevices() would open the dialog
// above.
void KXController::rescanDevicesNow() { QMApp::ControllerModel::rescanDevices(); }

// The translated address comes first, so each language can have its own help; the OEM value is
// used only if there is no such text. An empty result means no help, and openHelp then does
// nothing.
std::string KXController::helpAddress()
{
    std::string address;
    if (hasString("Generic.HelpURL"))
        address = translateUTF8("Generic.HelpURL", noVariables());
    else if (oem().hasValue("Settings/HelpURL"))
        address = oem().value("Settings/HelpURL").getValue().asString();
    return address.empty() ? address : expandPathVariables(address);
}

void KXController::openHelp(wxWindow* parent)
{
    const std::string address = helpAddress();
    if (address.empty())
        return;
    (void)openWithDesktop(address, parent);
}

// Returns false only after the user has been told, so callers need not report the failure again.
bool KXController::openWithDesktop(const std::string& target, wxWindow* parent)
{
    if (desktop().shellOpen(target))
        return true;
    KX_LOG_THIS(Log::llWarning) << "No program could be started to open " << target;
    Translation::VariableSet variables;
    variables.set("Path", target);
    showMessage(translate("WindowScanResult.NoOpenerText", variables), translate("WindowScanResult.NoOpenerTitle", variables),
                DialogMessage::kOK, parent ? parent : shownWindow());
    return false;
}

void KXController::launchDriveTool()
{
    const std::wstring path = findFile(kDriveToolName);
    // A missing drive tool is no error for the user: it is logged and nothing is shown.
    if (path.empty()) {
        KX_LOG_THIS(Log::llInfo) << "No drive tool in the search folders";
        return;
    }
    Platform::SpawnRequest request;
    request.FProgram = Utils::toUTF8(path);
    if (const int error = Platform::spawnDetached(request); error != 0) {
        KX_LOG_THIS(Log::llWarning) << "The drive tool could not be started: errno " << error;
    }
}

int KXController::showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow* parent)
{
    auto* dialog = new DialogMessage(parent, DialogMessage::kWindowId, "DialogMessage", wxDefaultPosition,
                                     wxSize(400, 300));
    const int answer = dialog->showMessage(wxString(text), wxString(caption), buttons);
    // The dialog lives on the heap and is released through wx once its answer has been read.
    dialog->Destroy();
    return answer;
}

std::string KXController::imageFileReason(const std::string& path, ErrorCodes::EResult result)
{
    // The file itself says it best (empty, too small, a folder); else the result in words.
    const std::string problem = imageFileProblem(path);
    return problem.empty() ? resultText(result) : translateUTF8(problem, noVariables());
}

// Returns the stem of a text id, to which showSaveEnding adds "Text" and "Title". FileName and
// Result are filled in only for an image file; a real device, or one that is gone, gets the
// general wording.
std::string KXController::scanFailedWording(Translation::VariableSet& variables)
{
    // An image file is no device that could be unplugged: it gets its own words.
    const QM::Device* device = findDevice(selectedDeviceName());
    if (!device || device->getDeviceClass() != Devices::dcVirtual || !device->getFileName())
        return "DialogSave.ScanFailed";
    variables.assign("FileName", device->getFileName());
    variables.assign("Result", imageFileReason(device->getFileName(), getScanResult()->getErrorCode()));
    return "DialogSave.ImageScanFailed";
}

void KXController::showOptions()
{
    {
        // The inner block ends the dialog's life before the windows behind it are given their new
        // texts.
        DialogOptions dialog(shownWindow(), DialogOptions::kWindowId, "DialogOptions", wxDefaultPosition, wxSize(400, 200));
        // What OK stored is written at once: a run that does not end cleanly keeps it too.
        if (dialog.ShowModal() == kOK)
            saveConfiguration();
    }
    // Whatever the dialog ended with: OK may have changed the language.
    if (FResultWindow)
        FResultWindow->updateTexts();
    if (FSetupWindow)
        FSetupWindow->updateTexts();
}

void KXController::toggleHardDisks()
{
    setShowAllDevices(!getShowAllDevices());
    // The wizard is told as if devices had changed, so that its list follows the new setting.
    if (FSetupWindow)
        FSetupWindow->notifyDeviceChange();
}

void KXController::handleKeySequence(const std::string& name)
{
    // The base's forwarding to listeners is not wanted: the chords are commands, and none
    // opens a dialog while a worker runs.
    if (isScanning() || isSaving())
        return;
    if (name == "Options")
        showOptions();
    else if (name == "ToggleHDD")
        toggleHardDisks();
}

void KXController::handleSignalFromSecondaryInstance()
{
    KXControllerBase::handleSignalFromSecondaryInstance();
    wxTopLevelWindow* window = nullptr;
    // At most one of the two is brought forward, the results window first. With neither on screen,
    // as during the agreement, nothing is raised.
    if (FResultWindow && FResultWindow->IsShown())
        window = FResultWindow;
    else if (FSetupWindow && FSetupWindow->IsShown())
        window = FSetupWindow;
    if (!window)
        return;
    // Raise alone does not restore a minimised window.
    window->Iconize(false);
    window->Raise();
    // Modal dialogs are raised after their window, or it would cover them while it accepts no
    // input itself.
    for (wxWindow* top : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(top);
        if (dialog && dialog->IsModal())
            dialog->Raise();
    }
    KX_LOG_THIS(Log::llInfo) << "Raised the window for a second start";
}

// Only sets the flag: runPendingAction clears it at the next idle event and starts the flow that
// FMode names. Two requests before that event start one flow, not two.
void KXController::requestPendingAction() { FActionPending = true; }
