// The periodic update's share of the flows and the save step's reports: once per second the
// open progress dialog gets its figures; a worker that has ended is reaped and its dialog
// closed, so that the flow waiting in the dialog's modal call goes on; a scan that waits for
// scratch space asks the user; each saved file gets its row in the results window.

#include "Application/KXController.h"

#include "Files/Paths.h"
#include "Log/Log.h"
#include "QMApp/DeviceJob.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/SaveThread.h"
#include "QMApp/ScanThread.h"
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
        return;
    }
    // The worker is reaped once its dialog has closed: not while a question is open above it.
    if (!FProgressStep.end())
        return;
    FJobResult = job->getResult();
    KX_LOG_THIS(Log::llInfo) << "The device job ended: " << ErrorCodes::resultName(FJobResult);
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
    FProgressStep.refresh(getScanProgress());
    if (FPromptShown)
        return;
    std::string key;
    switch (getScanSuspendReason()) {
    case 1: key = "DialogSave.OutOfSpace"; break;
    case 2: key = "DialogSave.AccessDenied"; break;
    default: return;
    }
    FPromptShown = true;
    // Over the progress dialog: a question under it could not be answered.
    wxWindow* parent = FProgressDialog ? static_cast<wxWindow*>(FProgressDialog) : FResultWindow;
    if (showMessage(text(key + "Text"), text(key + "Title"), kYes | kNo, parent) == kYes) {
        resumeScan();
        FPromptShown = false;
    } else {
        // No further question in this flow; the scan ends like a cancelled one and what it
        // found is saved.
        cancelScan();
    }
}

void KXController::updateSaveStep()
{
    if (isSaving()) {
        FProgressStep.refresh(getSaveProgress());
        return;
    }
    if (FProgressStep.end())
        FSavePhase = false;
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
    wxWindow* parent = FProgressDialog ? static_cast<wxWindow*>(FProgressDialog) : FResultWindow;
    return showMessage(text("DialogSave.OutOfSpaceText"), text("DialogSave.OutOfSpaceTitle"), kYes | kNo, parent) == kYes;
}

bool KXController::askRetryAccessDenied()
{
    wxWindow* parent = FProgressDialog ? static_cast<wxWindow*>(FProgressDialog) : FResultWindow;
    return showMessage(text("DialogSave.AccessDeniedText"), text("DialogSave.AccessDeniedTitle"), kYes | kNo, parent) ==
           kYes;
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
