// The periodic update's share of the flows and the save step's reports: once per second the
// open progress dialog gets its figures; a worker that has ended is reaped and its dialog
// closed, so that the flow waiting in the dialog's modal call goes on; a step with a question
// (scratch space, the save folder, a close) ends the dialog's run for the flow to ask it; each
// saved file gets its row in the results window.

#include "Application/KXController.h"

#include "Files/Paths.h"
#include "Log/Log.h"
#include "QMApp/BackupThread.h"
#include "QMApp/DeviceJob.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/SaveThread.h"
#include "QMApp/WipeThread.h"
#include "QMApp/ScanThread.h"
#include "Translation/VariableSet.h"
#include "UI/DialogProgress.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"

#include <chrono>
#include <thread>

void KXController::periodicUpdate()
{
    KXControllerBase::periodicUpdate();
    if (FBackupThread) {
        updateDeviceJob(FBackupThread);
        return;
    }
    if (FWipeThread) {
        updateDeviceJob(FWipeThread);
        return;
    }
    if (FScanPhase) {
        updateScanStep();
        return;
    }
    if (FSavePhase)
        updateSaveStep();
}

void KXController::updateDeviceJob(std::unique_ptr<QMApp::DeviceJob>& job)
{
    if (job->isRunning()) {
        FProgressStep.refresh(job->getProgress());
        if (pendingQuestion() != EFlowQuestion::kNone)
            (void)FProgressStep.endForQuestion();
        return;
    }
    // The worker is reaped once its dialog has closed: not while a question is open above it.
    if (!FProgressStep.end())
        return;
    FJobEnding = JobEnding();
    FJobEnding.FResult = job->getResult();
    FJobEnding.FBytesDone = job->getBytesDone();
    FJobEnding.FByteLength = job->facts().FByteLength;
    if (const auto* backup = dynamic_cast<const QMApp::BackupThread*>(job.get())) {
        FJobEnding.FImageCreated = backup->imageCreated();
        FJobEnding.FCopiedToTheEnd = backup->copiedToTheEnd();
        FJobEnding.FUnreadableBlocks = backup->getUnreadableBlockCount();
    }
    if (const auto* wipe = dynamic_cast<const QMApp::WipeThread*>(job.get()))
        FJobEnding.FWipeStarted = wipe->writingStarted();
    KX_LOG_THIS(Log::llInfo) << "The device job ended: " << ErrorCodes::resultName(FJobEnding.FResult) << " after "
                             << FJobEnding.FBytesDone << " of " << FJobEnding.FByteLength << " bytes";
    job.reset();
}

void KXController::updateScanStep()
{
    if (!isScanning()) {
        // The base update collected the ended scan; the flow goes on to the save step once the
        // dialog has closed.
        if (FProgressStep.end())
            FScanPhase = false;
        return;
    }
    FProgressStep.refresh(getScanProgress(), getErrorBlocks());
    // A question (the scan waits for scratch space, or the user closed the window) ends the
    // dialog's run; the flow asks it.
    if (pendingQuestion() != EFlowQuestion::kNone)
        (void)FProgressStep.endForQuestion();
}

void KXController::updateSaveStep()
{
    if (isSaving()) {
        FProgressStep.refresh(getSaveProgress());
        if (pendingQuestion() != EFlowQuestion::kNone)
            (void)FProgressStep.endForQuestion();
        return;
    }
    if (FProgressStep.end())
        FSavePhase = false;
}

// ---- Questions of a running flow ----------------------------------------------------------

KXController::EFlowQuestion KXController::pendingQuestion() const
{
    if (FCloseRequest != ECloseAction::kNone)
        return EFlowQuestion::kClose;
    if (FScanPhase) {
        switch (getScanSuspendReason()) {
        case 1: return EFlowQuestion::kScanFull;
        case 2: return EFlowQuestion::kScanDenied;
        default: return EFlowQuestion::kNone;
        }
    }
    if (FSavePhase) {
        switch (pendingSaveQuestion()) {
        case ErrorCodes::resOutOfSpace: return EFlowQuestion::kSaveFull;
        case ErrorCodes::resAccessDenied: return EFlowQuestion::kSaveDenied;
        default: return EFlowQuestion::kNone;
        }
    }
    return EFlowQuestion::kNone;
}

void KXController::requestCloseDuringFlow(ECloseAction action)
{
    // Exit asked for once stays Exit.
    if (FCloseRequest != ECloseAction::kExit)
        FCloseRequest = action;
    KX_LOG_THIS(Log::llInfo) << "Close asked for while a flow runs";
}

void KXController::askPendingQuestion()
{
    switch (pendingQuestion()) {
    case EFlowQuestion::kNone: return;
    case EFlowQuestion::kClose: askCloseQuestion(); return;
    case EFlowQuestion::kScanFull: askScanQuestion(true); return;
    case EFlowQuestion::kScanDenied: askScanQuestion(false); return;
    case EFlowQuestion::kSaveFull:
    case EFlowQuestion::kSaveDenied: resolveSaveQuestion(); return;
    }
}

void KXController::askScanQuestion(bool full)
{
    Translation::VariableSet variables;
    variables.set("Folders", describeScanRefusals());
    const std::string key = full ? "DialogScan.WorkFolderFull" : "DialogScan.NoWorkFolder";
    const bool retry = showMessage(text(key + "Text", variables), text(key + "Title", variables), kYes | kNo,
                                   FResultWindow) == kYes;
    KX_LOG_THIS(Log::llInfo) << "Work folder question (" << key << "): " << (retry ? "Yes" : "No");
    // Yes tries again where the scan stopped; No ends the scan as Cancel does, and the save
    // step keeps what it found.
    answerScanQuestion(retry);
}

void KXController::askCloseQuestion()
{
    const ECloseAction action = FCloseRequest;
    wxWindow* parent = shownWindow();
    const std::string key = FScanPhase || FSavePhase ? "DialogFlow.CloseDuringScan" : "DialogFlow.CloseDuringJob";
    const bool stop = showMessage(text(key + "Text"), text(key + "Title"), kYes | kNo | kFocusNo, parent) == kYes;
    FCloseRequest = ECloseAction::kNone;
    KX_LOG_THIS(Log::llInfo) << "Close during the flow: " << (stop ? "Yes" : "No");
    if (!stop)
        return;
    FCloseAfterFlow = action;
    cancelOperation();
}

// ---- The save step's reports ------------------------------------------------------------

void KXController::onFileSaveStarted(const std::string&, const std::string&) {}

void KXController::onFileSaveFailed(const std::string& source, const std::string& target, ErrorCodes::EResult result)
{
    KX_LOG_THIS(Log::llWarning) << "Not saved: " << target << ": " << ErrorCodes::resultName(result);
    Application::SaveOutcome::Failure failure;
    const QMApp::ScanResultItem* item = getScanResult() ? getScanResult()->findItem(source) : nullptr;
    failure.FName = item ? item->getTargetFileName() : Files::fileNamePart(target);
    failure.FResult = result;
    // A failed save keeps its work file, so one that is not there was deleted meanwhile (by
    // another program, or by hand): the device or the save folder is not to blame.
    if (!Files::fileExists(source))
        failure.FWhy = translateUTF8("DialogSave.WorkFileGone", noVariables());
    FSaveOutcome.FFailures.push_back(std::move(failure));
}

void KXController::onFileSaved(const std::string& source, const std::string& target)
{
    // The item keeps its key (its first work file's path) and now follows its saved file.
    QMApp::ScanResultItem* item = getScanResult() ? getScanResult()->findItem(source) : nullptr;
    if (!item)
        return;
    FSavedItems.insert(item);
    if (item->isPartial())
        FSaveOutcome.FIncomplete.push_back(Files::fileNamePart(target));
    if (FResultWindow)
        FResultWindow->addItem(item);
}

void KXController::onFileSaveProgress(const std::string&, const std::string&, uint64_t, uint64_t) {}

void KXController::onFileSkipped(const std::string& source, const std::string& targetFileName)
{
    QMApp::ScanResultItem* item = getScanResult() ? getScanResult()->findItem(source) : nullptr;
    // Its recovery failed or was cancelled: nothing to save, and the summary says so.
    Application::SaveOutcome::Failure failure;
    failure.FName = targetFileName;
    failure.FResult = ErrorCodes::resCancelled;
    FSaveOutcome.FFailures.push_back(std::move(failure));
    if (!item)
        return;
    FSavedItems.insert(item);
    if (FResultWindow)
        FResultWindow->addItem(item);
}

void KXController::onSaveFinished() {}

void KXController::onSaveAborted(ErrorCodes::EResult result)
{
    KX_LOG_THIS(Log::llWarning) << "The save step was stopped: " << ErrorCodes::resultName(result);
    FSaveOutcome.FAborted = true;
}

bool KXController::askRetryOutOfSpace()
{
    // Asked by the flow with the progress dialog closed: over the results window.
    return showMessage(text("DialogSave.OutOfSpaceText"), text("DialogSave.OutOfSpaceTitle"), kYes | kNo,
                       FResultWindow) == kYes;
}

bool KXController::askRetryAccessDenied()
{
    // The folder whose rights are to be mended: the file's own, or the first of its parents
    // that exists when the save could not make it.
    Translation::VariableSet variables;
    variables.set("Folder", Application::existingFolderOf(FSaveQuestion.FTarget));
    return showMessage(text("DialogSave.AccessDeniedText", variables), text("DialogSave.AccessDeniedTitle", variables),
                       kYes | kNo, FResultWindow) == kYes;
}

// ---- Fatal errors -----------------------------------------------------------------------

void KXController::stopWorkers(int waitMS)
{
    if (!FBackupThread && !FWipeThread && !getScanThread() && !FSaveThread)
        return;
    KX_LOG_THIS(Log::llWarning) << "Stopping the running workers before the exit";
    if (FBackupThread)
        FBackupThread->requestStop();
    if (FWipeThread)
        FWipeThread->requestStop();
    if (QMApp::ScanThread* scan = getScanThread()) {
        cancelScan();
        scan->requestStop();
    }
    if (FSaveThread)
        FSaveThread->requestStop();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMS);
    const auto running = [this] {
        return (FBackupThread && FBackupThread->isRunning()) || (FWipeThread && FWipeThread->isRunning()) ||
               (getScanThread() && getScanThread()->isRunning()) || (FSaveThread && FSaveThread->isRunning());
    };
    while (running() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running()) {
        KX_LOG_THIS(Log::llError) << "A worker did not stop within " << waitMS << " ms before the exit";
    } else {
        KX_LOG_THIS(Log::llWarning) << "Every worker stopped before the exit";
    }
}

void KXController::fatalError(const std::wstring& message, const std::string& key,
                              const Translation::VariableSet& variables)
{
    stopWorkers(kFatalStopWaitMS);
    KXControllerBase::fatalError(message, key, variables);
}

void KXController::fatalError(const std::string& message, const std::string& key,
                              const Translation::VariableSet& variables)
{
    stopWorkers(kFatalStopWaitMS);
    KXControllerBase::fatalError(message, key, variables);
}
