// The flows the wizard's Start sets going: recover and undelete (scan, then save, behind
// progress dialogs over the results window), backup of a device into an image file, and wipe
// of a device. Each runs inside runPendingAction as a chain of modal dialogs; the periodic
// update ends every step (KXControllerUpdate.cpp).

#include "Application/KXController.h"

#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "Devices/DeviceManager.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "QM/QuillmarkImpl.h"
#include "QMApp/BackupThread.h"
#include "QMApp/DeviceJob.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/WipeThread.h"
#include "QMApp/WorkDirectories.h"
#include "Translation/VariableSet.h"
#include "UI/DialogProgress.h"
#include "UI/DialogWipeModel.h"
#include "UI/PageSelectDevice.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"
#include "Utils/UnicodeConversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace
{

/// Whether a backup written to the path would replace something: a file, or anything whose
/// attributes cannot be read for another reason than its absence.
bool targetExists(const std::string& path)
{
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool isFolder(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::wstring KXController::text(const std::string& id) { return translate(id, noVariables()); }

std::wstring KXController::text(const std::string& id, const Translation::VariableSet& variables)
{
    return translate(id, variables);
}

std::vector<std::string> KXController::scratchFolders()
{
    std::vector<std::string> folders;
    QMApp::WorkDirectories& work = getWorkDirectories();
    for (const QMApp::WorkDirectories::Volume& volume : work.volumes())
        if (volume.Enabled)
            folders.push_back(work.scratchFolder(volume));
    return folders;
}

void KXController::runPendingAction()
{
    if (!FActionPending)
        return;
    FActionPending = false;
    switch (FMode) {
    case kModePhotos:
    case kModeAudioVideo:
    case kModeVideo:
    case kModeAllFiles: startRecovery(); break;
    case kModeBackup: startBackup(); break;
    case kModeWipe: startWipe(); break;
    case kModeUndelete: startUndelete(); break;
    default: break;
    }
}

QM::Device* KXController::flowDevice() const
{
    // Only a row of the visible list: the general look-up falls back to the first of all
    // devices, which the user never chose.
    const std::string name = selectedDeviceName();
    for (QM::Device* device : devices())
        if (device && device->getIdentifier() && name == device->getIdentifier())
            return device->isReady() ? device : nullptr;
    return nullptr;
}

QM::Device* KXController::deviceForFlow()
{
    if (QM::Device* device = flowDevice()) {
        if (device->getDeviceClass() != Devices::dcVirtual || !device->getFileName() ||
            imageFileProblem(device->getFileName()).empty())
            return device;
        // An empty or too small image file holds nothing a flow could read or copy.
        Translation::VariableSet variables;
        variables.set("FileName", device->getFileName());
        variables.set("Reason", imageFileReason(device->getFileName(), ErrorCodes::resOK));
        showMessage(text("PageSelectDevice.ImageFileRefusedText", variables),
                    text("PageSelectDevice.ImageFileRefusedTitle", variables), kOK, FSetupWindow);
        return nullptr;
    }
    KX_LOG_THIS(Log::llWarning) << "The selected device is gone or not ready: " << selectedDeviceName();
    showMessage(text("DialogSave.DeviceGoneText"), text("DialogSave.DeviceGoneTitle"), kOK, FSetupWindow);
    // The device page lists the devices anew.
    if (FSetupWindow && FSetupWindow->FShownPage == WindowSetup::kPageDevice)
        FSetupWindow->notifyDeviceChange();
    return nullptr;
}

void KXController::runProgressDialog(wxWindow* parent, const std::string& mode,
                                     const Translation::VariableSet& deviceVariables,
                                     const std::function<bool()>& workerExists)
{
    auto* dialog =
        new DialogProgress(parent, DialogProgress::kWindowId, "DialogProgress", wxDefaultPosition, wxSize(600, 300));
    dialog->setCancelHandler([this] { cancelOperation(); });
    FProgressDialog = dialog;
    FProgressStep.begin(dialog);
    // Questions are asked here, with the dialog closed, never inside the periodic update: each
    // answer leads to one next step, and no modal loop ever waits under another one's.
    int code = dialog->runModal(mode, deviceVariables);
    while (code == DialogProgress::kQuestionCode) {
        askPendingQuestion();
        if (!workerExists())
            break;
        code = dialog->runModalAgain();
    }
    FProgressStep.clear();
    FProgressDialog = nullptr;
    dialog->Destroy();
}

// ---- Recover and undelete ---------------------------------------------------------------

void KXController::startRecovery()
{
    struct Categories
    {
        bool FImage, FVideo, FAudio, FOther;
        const char* FProgressMode;
    };
    static constexpr Categories kTable[] = {
        {true, false, false, false, "RecoverPhoto"},
        {false, true, true, false, "RecoverAV"},
        {false, true, false, false, "RecoverVideo"},
        {true, true, true, true, "RecoverFiles"},
    };
    if (FMode < kModePhotos || FMode > kModeAllFiles)
        return;
    const Categories& row = kTable[FMode];
    runScanAndSave(QMApp::smContentOverlapping, row.FProgressMode, [this, &row] {
        setCategoryEnabled(QMApp::dtcImage, row.FImage);
        setCategoryEnabled(QMApp::dtcVideo, row.FVideo);
        setCategoryEnabled(QMApp::dtcAudio, row.FAudio);
        setCategoryEnabled(QMApp::dtcOther, row.FOther);
        applyEnabledCategories();
    });
}

void KXController::startUndelete() { runScanAndSave(QMApp::smFileSystemUndelete, "Undelete", nullptr); }

void KXController::runScanAndSave(QMApp::EScanMode scanMode, const std::string& progressMode,
                                  const std::function<void()>& setCategories)
{
    QM::Device* device = deviceForFlow();
    if (!device)
        return;
    // Saving onto the card being scanned can overwrite the very files the user wants back.
    const std::string saveFolder = getSaveDirectory();
    if (!saveFolder.empty() && device->containsPath(saveFolder.c_str())) {
        const int answer = showMessage(text("DialogSave.SaveFolderOnDeviceText"),
                                       text("DialogSave.SaveFolderOnDeviceTitle"), kYes | kNo | kFocusNo, FSetupWindow);
        if (answer != kYes)
            return;
        // The device list may have been rescanned while the question was open.
        device = deviceForFlow();
        if (!device)
            return;
    }
    Translation::VariableSet deviceVariables;
    fillInDeviceVars(device, deviceVariables);

    FFlowRunning = true;
    FCloseRequest = ECloseAction::kNone;
    FCloseAfterFlow = ECloseAction::kNone;
    FSaveOutcome = Application::SaveOutcome();
    FSavedItems.clear();
    QMApp::ScanResult* result = getScanResult();
    // The scan result has no listener during the scan: rows come from the save step.
    result->setEventHandler(nullptr);

    FResultWindow = new WindowScanResult(nullptr, WindowScanResult::kWindowId, "WindowScanResult", wxDefaultPosition,
                                         wxSize(800, 600));
    FResultWindow->Show();
    resetWizardPage();
    if (FSetupWindow)
        FSetupWindow->Hide();

    if (!isScanning() && getScanMode() != scanMode)
        setScanMode(scanMode);
    if (setCategories)
        setCategories();
    startScan();
    FScanPhase = true;
    runProgressDialog(FResultWindow, progressMode, deviceVariables, [this] { return isScanning(); });
    FScanPhase = false;

    // Every kept item is saved, also after a cancelled scan; not when the user stopped the
    // flow to close.
    if (FCloseAfterFlow == ECloseAction::kNone) {
        result->setEventHandler(FResultWindow);
        setSaveEventHandler(this);
        startSave();
        FSavePhase = true;
        runProgressDialog(FResultWindow, "SaveFiles", deviceVariables, [this] { return isSaving(); });
        FSavePhase = false;
        setSaveEventHandler(nullptr);
    }
    FFlowRunning = false;

    if (FCloseAfterFlow != ECloseAction::kNone || FCloseRequest != ECloseAction::kNone) {
        closeAfterFlow();
        return;
    }
    showSaveEnding();
    if (FResultWindow)
        FResultWindow->requestThumbnails();
}

void KXController::closeAfterFlow()
{
    // The user agreed to leave what was not saved: no second question. A close whose step
    // ended before it was asked about is a close like any other: it asks about unsaved files.
    const bool agreed = FCloseAfterFlow != ECloseAction::kNone;
    const ECloseAction action = agreed ? FCloseAfterFlow : FCloseRequest;
    FCloseAfterFlow = ECloseAction::kNone;
    FCloseRequest = ECloseAction::kNone;
    KX_LOG_THIS(Log::llInfo) << (agreed ? "The flow was stopped to close" : "Closing after the flow");
    if (action == ECloseAction::kExit)
        endProgram(!agreed);
    else
        leaveResults(!agreed);
}

void KXController::fillEndOfRun(Translation::VariableSet& variables)
{
    Application::fillSaveSummary(FSaveOutcome, variables, [this](ErrorCodes::EResult code) { return resultText(code); });
    // The save step makes the scan's folder with its first file: a step that saved nothing
    // names no folder.
    variables.assign("SavedLine", Utils::toUTF8(text(FSaveOutcome.FSavedCount != 0 ? "DialogSave.SavedLine"
                                                                                     : "DialogSave.NothingSavedLine",
                                                     variables)));
    // One message for the whole run: how many files, where, what became of the rest, and
    // whether the scan was cancelled before it read everything.
    if (FSaveOutcome.FItemCount != 0 && FSaveOutcome.FScanResult == ErrorCodes::resCancelled)
        variables.assign("ScanNote", Utils::toUTF8(text("DialogSave.ScanCancelledNote", variables)));
    if (!FSaveOutcome.FIncomplete.empty())
        variables.assign("IncompleteNote", Utils::toUTF8(text("DialogSave.IncompleteNote", variables)));
    // A failing card: what could not be read, even when every file was saved.
    std::wstring unreadable;
    if (FSaveOutcome.FUnreadableFiles != 0)
        unreadable = L"\n" + text("DialogSave.UnreadableFilesText", variables);
    if (FSaveOutcome.FUnreadableFolderSectors != 0)
        unreadable += L"\n" + text("DialogSave.UnreadableFoldersText", variables);
    // A lost start of the device or of a volume, and a device that ends before its volume.
    for (const std::string& key : Application::deviceNoteKeys(FSaveOutcome))
        unreadable += L"\n" + text(key, variables);
    variables.assign("UnreadableNote", Utils::toUTF8(unreadable));
}

void KXController::showSaveEnding()
{
    const QMApp::ScanResult* result = getScanResult();
    FSaveOutcome.FItemCount = result->items().size();
    FSaveOutcome.FScanResult = result->getErrorCode();
    FSaveOutcome.FSavedCount = getSavedCount();
    // Every kept item the step did not save: failed, skipped, or never tried after a stop.
    FSaveOutcome.FNotSavedCount = getSaveTotal() > getSavedCount() ? getSaveTotal() - getSavedCount() : 0;
    FSaveOutcome.FSaveFolder = getCategorySaveDirectory(QMApp::dtcNone);
    if (const QM::Quillmark* engine = getEngine()) {
        const QM::QuillmarkImpl::ScanSummary& summary = engine->getScanSummary();
        FSaveOutcome.FUnreadableFiles = summary.FUnreadableFiles;
        FSaveOutcome.FUnreadableFolderSectors = summary.FUnreadableDirectorySectors;
        const FileSystems::LayoutFindings& starts = summary.FVolumeStarts;
        FSaveOutcome.FStartUnreadable = starts.FDeviceStartUnreadable;
        FSaveOutcome.FStartBlank = starts.FDeviceStartBlank;
        FSaveOutcome.FBackupUnreadable = starts.FFromBackupUnreadable;
        FSaveOutcome.FBackupUnusable = starts.FFromBackupUnusable;
        FSaveOutcome.FLostVolumes = starts.FVolumeStartsLost;
        FSaveOutcome.FSearchedDevice = starts.FSearchedDevice;
        FSaveOutcome.FMissingBytes = Utils::saturatingProduct(starts.FSectorsBeyondEnd, 512);
        FSaveOutcome.FBeyondEnd = summary.FFilesBeyondEnd;
        FSaveOutcome.FCutAtEnd = summary.FFilesCutAtEnd;
        FSaveOutcome.FFoldersBeyondEnd = summary.FFoldersBeyondEnd;
    }
    const Application::ESaveEnding ending = Application::saveEnding(FSaveOutcome);
    std::string key;
    switch (ending) {
    case Application::ESaveEnding::kSaved: key = "DialogSave.Saved"; break;
    case Application::ESaveEnding::kNoFilesFound: key = "DialogSave.NoFilesFound"; break;
    case Application::ESaveEnding::kScanStopped: key = "DialogSave.ScanStopped"; break;
    case Application::ESaveEnding::kScanFailed: key = "DialogSave.ScanFailed"; break;
    case Application::ESaveEnding::kSummary: key = "DialogSave.Summary"; break;
    case Application::ESaveEnding::kStopped: key = "DialogSave.Stopped"; break;
    }
    Translation::VariableSet variables;
    fillEndOfRun(variables);
    if (ending == Application::ESaveEnding::kScanFailed)
        key = scanFailedWording(variables);
    const bool scanCancelled = FSaveOutcome.FItemCount != 0 && FSaveOutcome.FScanResult == ErrorCodes::resCancelled;
    const std::string titleKey =
        ending == Application::ESaveEnding::kSaved && scanCancelled ? "DialogSave.ScanCancelled" : key;
    KX_LOG_THIS(Log::llInfo) << "Save step ended (" << key << "): saved " << FSaveOutcome.FSavedCount << ", not saved "
                             << FSaveOutcome.FNotSavedCount << ", failed " << FSaveOutcome.FFailures.size()
                             << ", incomplete " << FSaveOutcome.FIncomplete.size()
                             << ", unreadable files " << FSaveOutcome.FUnreadableFiles << ", unread folder sectors "
                             << FSaveOutcome.FUnreadableFolderSectors << ", beyond the device's end "
                             << FSaveOutcome.FBeyondEnd.size() << (FSaveOutcome.FAborted ? ", aborted" : "");
    showMessage(text(key + "Text", variables), text(titleKey + "Title", variables), kOK, FResultWindow);
}

// ---- Leaving the results ----------------------------------------------------------------

size_t KXController::unsavedItemCount() const
{
    const QMApp::ScanResult* result = getScanResult();
    if (!result)
        return 0;
    size_t unsaved = 0;
    // A file whose work file is gone is lost already: leaving loses nothing more of it.
    for (const auto& item : result->items())
        if (item->isKept() && item->getRecoveryState() == QMApp::irsRecovered && !FSavedItems.contains(item.get()) &&
            Files::fileExists(item->getWorkFileName()))
            ++unsaved;
    return unsaved;
}

bool KXController::confirmLeavingUnsaved(wxWindow* parent)
{
    if (unsavedItemCount() == 0)
        return true;
    return showMessage(text("DialogSave.UnsavedText"), text("DialogSave.UnsavedTitle"), kYes | kNo | kFocusNo,
                       parent) == kYes;
}

// ---- Backup -----------------------------------------------------------------------------

std::string KXController::chooseBackupTarget()
{
    Configuration::Group& values = userValues();
    const auto stored = [&values](const char* name) {
        return values.hasValue(name) ? values.value(name)->asString() : std::string();
    };
    const wxString wildcard = text("DialogBackup.SelectImageFileImageFileFilterName") + "|" +
                              PageSelectDevice::kImagePatterns + "|" +
                              text("DialogBackup.SelectImageFileAllFilesFilterName") + "|" +
                              PageSelectDevice::kAllPattern;
    for (;;) {
        const std::optional<std::string> chosen = desktop().chooseFile(
            FSetupWindow, text("DialogBackup.SelectFileMessage"), stored("SavePath"),
            Application::backupNameToOffer(stored("SaveFile")), wildcard, true);
        if (!chosen || chosen->empty())
            return std::string();
        const std::string path = Application::backupTargetPath(*chosen);
        const size_t slash = path.rfind('/');
        values.value("SavePath")->setString(slash == std::string::npos ? std::string() : path.substr(0, slash));
        values.value("SaveFile")->setString(slash == std::string::npos ? path : path.substr(slash + 1));

        // Every chooser and message is modal: the device list may have been rescanned under it.
        const QM::Device* device = deviceForFlow();
        if (!device)
            return std::string();
        Translation::VariableSet variables;
        fillInDeviceVars(device, variables);
        variables.set("Filename", path);
        // A folder is never replaced by an image: the user chooses again.
        if (isFolder(path)) {
            showMessage(text("DialogBackup.FolderChosenMessage", variables), text("DialogBackup.FolderChosenTitle", variables),
                        kOK, FSetupWindow);
            continue;
        }
        if (device->containsPath(path.c_str())) {
            showMessage(text("DialogBackup.FileOnSourceDeviceMessage", variables),
                        text("DialogBackup.FileOnSourceDeviceTitle", variables), kOK, FSetupWindow);
            continue;
        }
        // A block device, a swap file or the program itself.
        if (device->engine()) {
            const std::string reason = device->engine()->deviceManager().findOverwriteRefusal(
                std::string(), path, QMApp::protectedPlaces(scratchFolders(), getSaveDirectory()));
            if (!reason.empty()) {
                variables.set("Reason", reason);
                showMessage(text("DialogBackup.TargetRefusedMessage", variables),
                            text("DialogBackup.TargetRefusedTitle", variables), kOK, FSetupWindow);
                continue;
            }
        }
        // Refused before anything is written: a full disk would take a partial image.
        if (!checkImageSpace(*device, path, variables))
            continue;
        if (targetExists(path) &&
            showMessage(text("DialogBackup.ImageFileExistsMessage", variables),
                        text("DialogBackup.ImageFileExistsTitle", variables), kYes | kNo | kFocusNo, FSetupWindow) != kYes)
            return std::string();
        return path;
    }
}

bool KXController::checkImageSpace(const QM::Device& device, const std::string& path,
                                   Translation::VariableSet& variables)
{
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    // A folder that cannot be asked is left to the copy, which says why it cannot write.
    if (error)
        return true;
    uint64_t replaced = 0;
    if (std::filesystem::is_regular_file(target, error))
        replaced = std::filesystem::file_size(target, error);
    const uint64_t needed = QMApp::DeviceFacts::of(device).FByteLength;
    if (Application::imageFits(needed, space.available, error ? 0 : replaced))
        return true;
    KX_LOG_THIS(Log::llWarning) << "No space for the image " << path << ": " << needed << " bytes needed, "
                                << space.available << " free";
    variables.assign("Needed", int64_t(needed));
    variables.assign("Free", int64_t(space.available));
    variables.assign("Folder", folder.string());
    showMessage(text("DialogBackup.NoSpaceMessage", variables), text("DialogBackup.NoSpaceTitle", variables), kOK,
                FSetupWindow);
    return false;
}

void KXController::startBackup()
{
    if (!deviceForFlow())
        return;
    const std::string path = chooseBackupTarget();
    if (path.empty())
        return;
    // The last question may have been open for long: the device is looked up again.
    QM::Device* device = deviceForFlow();
    if (!device)
        return;
    Translation::VariableSet variables;
    fillInDeviceVars(device, variables);
    variables.set("Filename", path);
    FBackupThread = std::make_unique<QMApp::BackupThread>(*device, path, scratchFolders(), getSaveDirectory());
    KX_LOG_THIS(Log::llInfo) << "Backup of " << device->getIdentifier() << " to " << path;
    if (runDeviceJob(FBackupThread, "Backup", variables))
        reportBackupEnding(path, variables);
    else if (FJobEnding.FImageCreated && !FJobEnding.FCopiedToTheEnd)
        (void)removeIncompleteImage(path);  // stopped to close: nothing half-made is left
}

bool KXController::runDeviceJob(std::unique_ptr<QMApp::DeviceJob>& job, const std::string& mode,
                                const Translation::VariableSet& variables)
{
    FJobEnding = JobEnding();
    if (!job->start()) {
        job.reset();
        FJobEnding.FResult = ErrorCodes::resUnhandledOSError;
    } else {
        FFlowRunning = true;
        FCloseRequest = ECloseAction::kNone;
        FCloseAfterFlow = ECloseAction::kNone;
        runProgressDialog(FSetupWindow, mode, variables, [&job] { return job != nullptr; });
        FFlowRunning = false;
    }
    resetWizardPage();
    if (FCloseAfterFlow != ECloseAction::kNone || FCloseRequest != ECloseAction::kNone) {
        closeAfterFlow();
        return false;
    }
    return true;
}

bool KXController::removeIncompleteImage(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::remove(path, error) || !error) {
        KX_LOG_THIS(Log::llInfo) << "Removed the incomplete image " << path;
        return true;
    }
    KX_LOG_THIS(Log::llError) << "Could not remove the incomplete image " << path << ": " << error.message();
    return false;
}

void KXController::reportBackupEnding(const std::string& path, Translation::VariableSet& variables)
{
    const JobEnding& ending = FJobEnding;
    variables.assign("Done", int64_t(ending.FBytesDone));
    variables.assign("Size", int64_t(ending.FByteLength));
    variables.assign("Result", resultText(ending.FResult));
    variables.assign("Unreadable", int64_t(ending.FUnreadableBlocks));
    const auto tell = [&](const std::string& key, int buttons = kOK) {
        return showMessage(text(key + "Text", variables), text(key + "Title", variables), buttons, FSetupWindow);
    };
    if (ending.FCopiedToTheEnd) {
        // Unreadable blocks are zeros in an image of full length: the best copy of a failing
        // card there is, kept.
        tell(ending.FResult == ErrorCodes::resOK ? "DialogBackup.Done" : "DialogBackup.DoneUnreadable");
        return;
    }
    if (!ending.FImageCreated) {
        // Nothing was written: a file that was there is as it was.
        tell("DialogBackup.Failed");
        return;
    }
    // A stopped copy holds the start of the device: the user may want it; a failed one goes.
    const bool keep = ending.FResult == ErrorCodes::resCancelled && ending.FBytesDone != 0 &&
                      tell("DialogBackup.KeepIncomplete", kYes | kNo | kFocusNo) == kYes;
    if (!keep && removeIncompleteImage(path)) {
        tell(ending.FResult == ErrorCodes::resCancelled ? "DialogBackup.StoppedRemoved" : "DialogBackup.FailedRemoved");
        return;
    }
    tell("DialogBackup.IncompleteKept");
}

// ---- Wipe -------------------------------------------------------------------------------

std::string KXController::wipeRefusal(const QM::Device& device)
{
    if (!device.engine())
        return "no engine holds the device";
    const char* identifier = device.getIdentifier();
    const char* path = device.getUniquePath();
    return device.engine()->deviceManager().findOverwriteRefusal(
        identifier ? identifier : "", path ? path : "", QMApp::protectedPlaces(scratchFolders(), getSaveDirectory()));
}

bool KXController::confirmWipeByModel(const Translation::VariableSet& variables, const std::string& expected)
{
    DialogWipeModel dialog(FSetupWindow, text("DialogWipe.TypeModelTitle", variables),
                           text("DialogWipe.TypeModelText", variables), expected);
    return dialog.ShowModal() == wxID_OK && dialog.matches();
}

void KXController::startWipe()
{
    QM::Device* device = deviceForFlow();
    if (!device)
        return;
    Translation::VariableSet variables;
    fillInDeviceVars(device, variables);
    variables.assign("MountPoint", mountPointsText(*device));
    // Before any question: a device that holds the system, swap, a stacked device's member or
    // one of the program's folders is never offered for wiping.
    const std::string reason = wipeRefusal(*device);
    if (!reason.empty()) {
        KX_LOG_THIS(Log::llWarning) << "Wipe of " << device->getIdentifier() << " refused: " << reason;
        variables.set("Reason", reason);
        showMessage(text("DialogWipe.RefusedText", variables), text("DialogWipe.RefusedTitle", variables), kOK,
                    FSetupWindow);
        return;
    }
    if (showMessage(text("DialogWipe.ConfirmationText", variables), text("DialogWipe.ConfirmationTitle", variables),
                    kYes | kNo | kFocusNo, FSetupWindow) != kYes)
        return;
    // The device list may have been rescanned while the question was open.
    device = deviceForFlow();
    if (!device)
        return;

    const std::string model = Utils::trim(device->getHardwareModel() ? device->getHardwareModel() : "", " \t");
    fillWipeModel(variables, model);
    // Mounted or not may have changed while the first question was open.
    variables.assign("MountPoint", mountPointsText(*device));
    if (!confirmWipeByModel(variables, model.empty() ? std::string("WIPE") : model))
        return;

    // The device may have gone while the user typed.
    device = deviceForFlow();
    if (!device)
        return;
    FWipeThread = std::make_unique<QMApp::WipeThread>(*device, scratchFolders(), getSaveDirectory());
    KX_LOG_THIS(Log::llInfo) << "Wipe of " << device->getIdentifier();
    if (runDeviceJob(FWipeThread, "Wipe", variables))
        reportWipeEnding(variables);
}

void KXController::fillWipeModel(Translation::VariableSet& variables, const std::string& model)
{
    if (!variables.contains("HardwareModel"))
        variables.set("HardwareModel", model);
    // A device without a model has no "Model:" line.
    variables.assign("ModelLine", model.empty() ? std::string()
                                                : Utils::toUTF8(text("DialogWipe.ModelLine", variables)));
}

std::string KXController::mountPointsText(const QM::Device& device)
{
    std::string mounts;
    if (device.engine()) {
        for (const std::string& point : device.engine()->deviceManager().mountPointsOn(
                 device.getIdentifier() ? device.getIdentifier() : "", device.getUniquePath() ? device.getUniquePath() : ""))
            mounts += (mounts.empty() ? "" : ", ") + point;
    }
    return mounts.empty() ? Utils::toUTF8(text("DialogWipe.NotMounted")) : mounts;
}

void KXController::reportWipeEnding(Translation::VariableSet& variables)
{
    variables.assign("Done", int64_t(FJobEnding.FBytesDone));
    variables.assign("Size", int64_t(FJobEnding.FByteLength));
    variables.assign("Result", resultText(FJobEnding.FResult));
    // Only what reached the device is told: a wipe that wrote nothing (a device that cannot
    // be written, one stopped before its first block) left the device as it was.
    std::string key = "DialogWipe.Done";
    if (FJobEnding.FResult != ErrorCodes::resOK && !FJobEnding.FWipeStarted)
        key = "DialogWipe.NotStarted";
    else if (FJobEnding.FResult == ErrorCodes::resCancelled)
        key = "DialogWipe.Stopped";
    else if (FJobEnding.FResult != ErrorCodes::resOK)
        key = "DialogWipe.Failed";
    showMessage(text(key + "Text", variables), text(key + "Title", variables), kOK, FSetupWindow);
}

// ---- Cancel -----------------------------------------------------------------------------

void KXController::cancelOperation()
{
    if (FBackupThread)
        FBackupThread->requestStop();
    if (FWipeThread)
        FWipeThread->requestStop();
    if (isScanning()) {
        cancelScan();
        return;
    }
    if (!isSaving())
        return;
    // A save waiting for the user's answer ends now, as No would end it.
    if (pendingSaveQuestion() != ErrorCodes::resOK)
        answerSaveQuestion(false);
    else
        cancelSave();
}
