#pragma once
// The most-derived controller, the one object the program creates: it completes the start-up
// with the wizard on screen, links the controller chain to the wizard and the results window,
// and decides how the program returns to the wizard and how it ends. It runs the flows the
// wizard's Start sets going (recover, undelete, backup, wipe) as a chain of modal progress
// dialogs that its periodic update drives to their end, and it hears the save step's reports.
// It also holds the small commands the windows and key chords call: help, the drive tool, the
// options, the hard-disk switch, the message box, the device rescan behind the scanning dialog.
//
// The application object constructs it and then calls initialize(); tests do the same with a
// scripted desktop put in place between the two. GUI thread only.

#include "Application/ControllerFlowRules.h"
#include "QMApp/QMBaseController.h"
#include "QMApp/SaveEventHandler.h"
#include "UI/ProgressStep.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class DialogProgress;
class WindowScanResult;
class WindowSetup;
class wxWindow;

namespace QM
{
class Device;
}
namespace QMApp
{
class BackupThread;
class DeviceJob;
class WipeThread;
}  // namespace QMApp

/// The layer KXController builds on.
using KXControllerBase = QMApp::QMBaseController;

class KXController : public KXControllerBase, public QMApp::SaveEventHandler
{
public:
    /// Flow modes chosen in the wizard.
    enum EMode : int
    {
        kModePhotos = 0,
        kModeAudioVideo = 1,
        kModeVideo = 2,
        kModeAllFiles = 3,
        kModeBackup = 4,
        kModeWipe = 5,
        kModeUndelete = 6,
    };
    /// The drive tool started by the mode page's wipe button when the OEM asks for it.
    static constexpr const char* kDriveToolName = "Driveward";
    /// Message-box flags.
    static constexpr int kYes = 2;
    static constexpr int kOK = 4;
    static constexpr int kNo = 8;
    static constexpr int kFocusNo = 128;
    /// How long a fatal error waits for a running worker to stop before the program ends.
    static constexpr int kFatalStopWaitMS = 10000;

    KXController();
    ~KXController() override;

    /// The process's controller, or null before construction and after destruction.
    [[nodiscard]] static KXController* instance();

    /// The base start-up, the search folders, "ProductID", the wizard (shown after the
    /// agreement), the splash and the chords "Options" (Ctrl+O) and "ToggleHDD" (H).
    void initialize() override;
    [[nodiscard]] bool isMainWindowShown() override;
    void handleKeySequence(const std::string& name) override;
    /// A second start: the window on screen (and a dialog open above it) comes to the front.
    void handleSignalFromSecondaryInstance() override;

    /// The end-user agreement step: true to go on.
    bool showAgreement();
    /// Destroys the windows that are not shown and leaves the main loop; first asks while kept
    /// items are unsaved (nothing happens on No). While a flow runs: asks whether to stop it
    /// and close (see requestCloseDuringFlow).
    void exitApplication();
    /// With the results window on screen: asks while kept items are unsaved, then closes it,
    /// removes the work files of what was not saved, empties the scan result and shows the
    /// wizard at its first page. Without one: ends the program. While a flow runs: asks
    /// whether to stop it and close.
    void returnToWizard();
    /// The wizard goes back to its first page at its next idle event.
    void resetWizardPage();
    /// The device rescan inside the modal scanning dialog.
    void rescanDevices() override;
    /// The rescan itself, without the dialog.
    void rescanDevicesNow();

    /// The message box: the buttons are the flags 2 Yes, 4 OK, 8 No, 16 Cancel (128 puts the
    /// focus on No); answers the pressed button's flag.
    virtual int showMessage(const std::wstring& text, const std::wstring& caption, int buttons, wxWindow* parent);
    /// Opens the help address ("Generic.HelpURL" translated, else "Settings/HelpURL") with the
    /// desktop's application; path variables in it are expanded. Without an opener the user
    /// is told the address, over the parent (the shown window when none is given).
    void openHelp(wxWindow* parent = nullptr);
    /// Opens a file, folder or address with the desktop's application. When no program could
    /// be started for it, a message over the parent (the shown window when none is given) names it,
    /// so the user can open it by hand; answers whether it was started.
    bool openWithDesktop(const std::string& target, wxWindow* parent);
    /// The help address openHelp opens; empty when there is none.
    [[nodiscard]] std::string helpAddress();
    /// Starts the drive tool found in the search folders; nothing when it is not there.
    void launchDriveTool();
    /// The options dialog, modal over the window on top; afterwards the open windows renew
    /// their texts, since OK may have changed the language.
    void showOptions();
    /// Flips the user value "ShowAllDevices" and lets a shown device page rescan.
    void toggleHardDisks();

    /// Start on the device page: the flow of the mode runs at the next idle event.
    void requestPendingAction();
    [[nodiscard]] bool isActionPending() const { return FActionPending; }

    // ---- Flows -------------------------------------------------------------------------
    /// The pending flow of FMode, run inside this call (from an idle event).
    void runPendingAction() override;
    /// Photos, audio and video, video or all files: the scan by content, then the save step,
    /// both behind a progress dialog over the results window, which then shows what was saved.
    void startRecovery();
    /// The same with the file-system scan of deleted entries; the categories stay as they are.
    void startUndelete();
    /// Copies the selected device into an image file the user chooses.
    void startBackup();
    /// Overwrites the selected device with zeros after two confirmations.
    void startWipe();
    /// The progress dialog's Cancel: stops a backup or a wipe, cancels the scan, or aborts the
    /// save step (also one that waits for the answer to a question).
    void cancelOperation();

    /// What the running flow has to ask the user; the periodic update ends the progress
    /// dialog's run when there is something, and the flow asks it (askPendingQuestion).
    enum class EFlowQuestion
    {
        kNone,
        kClose,  ///< the user closed the window or chose Exit during the flow
        kScanFull,  ///< the work folders ran out of space
        kScanDenied,  ///< no work folder could take a work file
        kSaveFull,  ///< the save folder is full
        kSaveDenied,  ///< the save folder refused a file
    };
    /// What a close asked for during a flow.
    enum class ECloseAction
    {
        kNone,
        kReturnToWizard,
        kExit,
    };
    [[nodiscard]] EFlowQuestion pendingQuestion() const;
    /// A close of the results window or the wizard (kReturnToWizard) or Exit (kExit) while a
    /// flow runs: the flow asks whether to stop and close. Yes stops the running step, keeps
    /// what was saved, skips the rest of the flow and closes; No goes on.
    void requestCloseDuringFlow(ECloseAction action);
    /// Asks the pending question (from the flow, never from the periodic update) and applies
    /// the answer: each answer leads to one next step.
    void askPendingQuestion();
    /// The drive timer's update, then the running flow's step: figures once per second, the
    /// dialog closed when the worker has ended, the scratch-space questions of a scan.
    void periodicUpdate() override;
    /// Stops every running worker (waiting up to kFatalStopWaitMS in all), then the base's
    /// fatal error: no device is written unattended, no worker is cut by the exit.
    [[noreturn]] void fatalError(const std::wstring& message, const std::string& key,
                                 const Translation::VariableSet& variables) override;
    [[noreturn]] void fatalError(const std::string& message, const std::string& key,
                                 const Translation::VariableSet& variables) override;

    /// Why the image file at path cannot be read, in words: what is wrong with the file when
    /// something is (empty, too small, not a file, gone), else the result.
    [[nodiscard]] std::string imageFileReason(const std::string& path, ErrorCodes::EResult result);
    /// The key (without "Title"/"Text") of the message for a scan that failed before it found
    /// anything, with its variables completed: for an image file, its name and why it could
    /// not be read, without the advice for a device that may have been unplugged.
    [[nodiscard]] std::string scanFailedWording(Translation::VariableSet& variables);

    /// The device a flow works on: the selected device of the visible list, looked up now,
    /// when it is there and ready; else null.
    [[nodiscard]] QM::Device* flowDevice() const;
    /// Why the device must not be wiped (the system's disk, swap, a member of a stacked device,
    /// the program's, home, scratch or save folder), or empty when it may be.
    [[nodiscard]] std::string wipeRefusal(const QM::Device& device);
    /// Kept items whose bytes still wait in the scratch space (a save step failed, was
    /// aborted or cancelled): they are lost when the program leaves the results.
    [[nodiscard]] size_t unsavedItemCount() const;
    /// The last save step saved the item (or found nothing to save of it).
    [[nodiscard]] bool wasSaved(const QMApp::ScanResultItem& item) const { return FSavedItems.contains(&item); }
    /// The question before leaving unsaved items (Yes/No, focus No); true to leave. True at
    /// once when there are none.
    bool confirmLeavingUnsaved(wxWindow* parent);

    [[nodiscard]] WindowScanResult* getResultWindow() const { return FResultWindow; }
    [[nodiscard]] DialogProgress* getProgressDialog() const { return FProgressDialog; }
    [[nodiscard]] bool isFlowRunning() const { return FFlowRunning; }
    [[nodiscard]] bool isScanPhase() const { return FScanPhase; }
    [[nodiscard]] bool isSavePhase() const { return FSavePhase; }
    /// What the last save step did (for the summary).
    [[nodiscard]] const Application::SaveOutcome& lastSaveOutcome() const { return FSaveOutcome; }
    /// The variables of the end message of the last run (fillSaveSummary's, with the
    /// sentences about a cancelled scan and incomplete files where they apply).
    void fillEndOfRun(Translation::VariableSet& variables);

    // ---- The save step's reports ----------------------------------------------------------
    void onFileSaveStarted(const std::string& source, const std::string& target) override;
    void onFileSaveFailed(const std::string& source, const std::string& target, ErrorCodes::EResult result) override;
    void onFileSaved(const std::string& source, const std::string& target) override;
    void onFileSaveProgress(const std::string& source, const std::string& target, uint64_t done,
                            uint64_t total) override;
    void onFileSkipped(const std::string& source, const std::string& targetFileName) override;
    void onSaveFinished() override;
    void onSaveAborted(ErrorCodes::EResult result) override;
    /// Yes/No over the progress dialog (the wizard is hidden during the save step).
    bool askRetryOutOfSpace() override;
    bool askRetryAccessDenied() override;

    [[nodiscard]] int getMode() const { return FMode; }
    void setMode(int mode) { FMode = mode; }
    [[nodiscard]] WindowSetup* getSetupWindow() const { return FSetupWindow; }
    /// The results window when it is shown, else the wizard: the parent of what opens on top.
    [[nodiscard]] wxWindow* shownWindow() const;
    /// An OEM boolean: true only for a bool value that is true (a missing one raises
    /// OEM::OEMError).
    [[nodiscard]] bool oemFlag(const std::string& path);

protected:
    /// Appends a search folder unless it is empty or already listed.
    void addSearchFolderOnce(const std::string& folder);

    /// The steps shared by recover and undelete.
    /// setCategories: switches the categories of the mode (none for undelete).
    void runScanAndSave(QMApp::EScanMode scanMode, const std::string& progressMode,
                        const std::function<void()>& setCategories);
    /// The flow's device, or null after telling the user it is gone (back to the device page).
    QM::Device* deviceForFlow();
    /// Creates the progress dialog over the parent and runs it in the mode until the periodic
    /// update ends it; each question the step raises meanwhile is asked between runs, while
    /// workerExists says the step still has its worker. Destroys the dialog.
    void runProgressDialog(wxWindow* parent, const std::string& mode, const Translation::VariableSet& deviceVariables,
                           const std::function<bool()>& workerExists);
    /// Runs a backup or wipe job behind its progress dialog. False when the user stopped it to
    /// close (then closed as asked) or it could not start; true when its ending is to be told.
    bool runDeviceJob(std::unique_ptr<QMApp::DeviceJob>& job, const std::string& mode,
                      const Translation::VariableSet& variables);
    /// The end of a backup for the user: where the image is and how large; what is missing
    /// when blocks could not be read; after a failure or Cancel the incomplete file removed,
    /// or kept where the user wants it, and then named as incomplete.
    void reportBackupEnding(const std::string& path, Translation::VariableSet& variables);
    /// The end of a wipe: done, or how much was overwritten before it stopped.
    void reportWipeEnding(Translation::VariableSet& variables);
    /// Whether the file system of the image's folder has room for the whole device (a file the
    /// image replaces counts as free); else says so and false.
    bool checkImageSpace(const QM::Device& device, const std::string& path, Translation::VariableSet& variables);
    /// Removes the backup's incomplete image file; false (logged) when it stays.
    bool removeIncompleteImage(const std::string& path);
    /// The variables of the typed wipe confirmation that name the model: HardwareModel (unless
    /// the device's variables hold it), and ModelLine, the "Model:" line, empty without a model.
    void fillWipeModel(Translation::VariableSet& variables, const std::string& model);
    /// The device's mount points, joined, or the "not mounted" text.
    [[nodiscard]] std::string mountPointsText(const QM::Device& device);
    /// The scan question: which folders were tried, why each took no file.
    void askScanQuestion(bool full);
    void askCloseQuestion();
    /// After a flow that the user stopped to close: closes as asked, without asking again.
    /// A close asked for when the step had already ended closes as a close without a flow.
    void closeAfterFlow();
    /// A close waits for its question: the save step's events wait meanwhile.
    [[nodiscard]] bool holdsSaveEvents() const override { return FCloseRequest != ECloseAction::kNone; }
    /// Leaves the results for the wizard; confirm asks first while files are unsaved.
    void leaveResults(bool confirm);
    /// Ends the program; confirm asks first while files are unsaved.
    void endProgram(bool confirm);
    /// Deletes the work files of kept items the save step did not save (the card still holds
    /// them): nothing of a scan is left hidden in the scratch space once its results are gone.
    void discardUnsavedWorkFiles();
    /// The typed confirmation of a wipe: the device's model ("WIPE" without one) must be typed
    /// exactly. True to wipe.
    virtual bool confirmWipeByModel(const Translation::VariableSet& variables, const std::string& expected);
    /// The backup's target: chosen, checked and confirmed; empty when the user gave up or the
    /// device went meanwhile (it is looked up again after every question).
    std::string chooseBackupTarget();
    /// A backup or wipe step of the periodic update.
    void updateDeviceJob(std::unique_ptr<QMApp::DeviceJob>& job);
    void updateScanStep();
    void updateSaveStep();
    /// The save step's ending for the user: the "no files" message, the failed scan, or the
    /// summary.
    void showSaveEnding();
    /// Stops the workers for the exit, waiting up to the time given in all.
    void stopWorkers(int waitMS);
    /// Translation without variables.
    [[nodiscard]] std::wstring text(const std::string& id);
    [[nodiscard]] std::wstring text(const std::string& id, const Translation::VariableSet& variables);
    /// The scan folders: every scratch folder of an enabled volume.
    [[nodiscard]] std::vector<std::string> scratchFolders();

    int FMode = 0;
    bool FActionPending = false;
    /// A close asked for during the flow, not yet answered.
    ECloseAction FCloseRequest = ECloseAction::kNone;
    /// The user stopped the flow to close: what to do once it has ended.
    ECloseAction FCloseAfterFlow = ECloseAction::kNone;
    bool FMainWindowShown = false;
    bool FFlowRunning = false;
    bool FScanPhase = false;
    bool FSavePhase = false;
    WindowSetup* FSetupWindow = nullptr;
    WindowScanResult* FResultWindow = nullptr;
    DialogProgress* FProgressDialog = nullptr;
    std::unique_ptr<QMApp::DeviceJob> FBackupThread;
    std::unique_ptr<QMApp::DeviceJob> FWipeThread;
    /// How the last backup or wipe ended, taken when the worker was reaped.
    struct JobEnding
    {
        ErrorCodes::EResult FResult = ErrorCodes::resOK;
        uint64_t FBytesDone = 0;  ///< read (backup) or overwritten (wipe)
        uint64_t FByteLength = 0;  ///< the device's
        bool FImageCreated = false;  ///< the backup created or replaced its image file
        bool FWipeStarted = false;  ///< the wipe wrote to the device (block 0 at least)
        bool FCopiedToTheEnd = false;  ///< every block is in the image (unreadable ones as zeros)
        uint64_t FUnreadableBlocks = 0;
    };
    JobEnding FJobEnding;
    /// The refresh and the close of the step behind the progress dialog.
    ProgressStep FProgressStep;
    Application::SaveOutcome FSaveOutcome;
    /// Items the save step saved (or had nothing to save for).
    std::unordered_set<const QMApp::ScanResultItem*> FSavedItems;
};
