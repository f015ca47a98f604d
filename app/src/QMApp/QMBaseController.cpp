/*
 * Owns the scan result and drives the save step from the periodic tick. startSave hands the kept,
 * recovered files to a worker thread; periodicUpdate then drains that thread's events, which move
 * the counts, until nothing is pending and finishSave ends the step. A full disk or a denied
 * access is parked as a question and answered outside the tick, by a retry or by abortSave.
 * initialize has to run first, because the scan result and the device icons don't exist before it.
 */
#include "QMApp/QMBaseController.h"

#include "Files/Paths.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/Value.h"
#include "QMApp/BrandDefinition.h"
#include "QMApp/DeviceIcons.h"
#include "QMApp/OEMRead.h"
#include "QMApp/SaveEventHandler.h"
#include "QMApp/SaveThread.h"
#include "QMApp/SaveThreadEvent.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThread.h"
#include "WXUtils/SkinLoading.h"

#include <chrono>

namespace QMApp
{

namespace
{
// The controller constructed last, or null once that one is destroyed. The device icon functions
// reach their data through it.
QMBaseController* gBaseController = nullptr;
}

QMBaseController::QMBaseController() : ControllerModel(static_cast<Application::Controller&>(*this))
{
    gBaseController = this;
}

QMBaseController::~QMBaseController()
{
    // The scratch space is stored and cleaned while the user values are still open; the scan
    // result (its image caches and their threads) goes before the engine.
    shutdownScratchSpace();
    // Ends the thread without reading its remaining events, so a save still under way is neither
    // counted nor reported here; abortSave is the path that does both.
    endSaveThread();
    FScanThread.reset();
    FScanResult.reset();
    FDeviceIcons.reset();
    // A controller constructed later has taken the pointer over, and must keep it when this one
    // goes.
    if (gBaseController == this)
        gBaseController = nullptr;
}

QMBaseController* QMBaseController::instance() { return gBaseController; }

// The order matters: the OEM tree is read only after the base class and the engine are set up, and
// an invalid icon regex leaves this function as an exception from its last step.
void QMBaseController::initialize()
{
    addProgramSearchFolders();
    Application::GUIController::initialize();
    initEngine();

    OEM::Group& oem = Controller::oem();
    // intOf gives -1 for a value that isn't an integer, so a wrongly typed setting reaches the
    // scan result as -1 and not as an error.
    FScanResult = std::make_unique<ScanResult>(
        OEMRead::intOf(oem.value("Settings/ThumbCacheMB")), OEMRead::intOf(oem.value("UI/Config/Thumbnails/ImageWidth")),
        OEMRead::intOf(oem.value("UI/Config/Thumbnails/ImageHeight")),
        OEMRead::intOf(oem.value("Settings/PreviewCacheMB")), OEMRead::intOf(oem.value("UI/Config/Previews/MaxWidth")),
        OEMRead::intOf(oem.value("UI/Config/Previews/MaxHeight")), getDecoderPath());
    FScanResult->setForceThumbSize(true);

    initSettings();
    removeLeftoverWorkFiles();

    FDeviceIcons = std::make_unique<DeviceIcons>();
    FDeviceIcons->initFromOEM(oem.group("UI/Config/DeviceList/Icons"));
}

// Save events are drained before the image caches tick. The drain may end the save step and drop
// FSaveThread, so the thread pointer can't be relied on after it.
void QMBaseController::periodicUpdate()
{
    Application::GUIController::periodicUpdate();
    updateScan();
    if (FSaveThread)
        drainSaveEvents();
    if (FScanResult)
        FScanResult->tickImageCaches();
}

void QMBaseController::handleScanThreadEvent(ScanThreadEvent& event)
{
    if (FScanResult)
        FScanResult->handleScanThreadEvent(event);
}

void QMBaseController::scanEnded(ErrorCodes::EResult result)
{
    if (FScanResult)
        FScanResult->setErrorCode(result);
}

// ---- Pictures ---------------------------------------------------------------------------

wxBitmap QMBaseController::getDeviceIcon(const QM::Device* device)
{
    // Before initialize has created the icons, or with no controller at all, the caller gets an
    // empty bitmap.
    const QMBaseController* controller = instance();
    return controller && controller->FDeviceIcons ? controller->FDeviceIcons->getIcon(device) : wxBitmap();
}

wxBitmap QMBaseController::getDefaultDeviceIcon()
{
    const QMBaseController* controller = instance();
    return controller && controller->FDeviceIcons ? controller->FDeviceIcons->getDefaultIcon() : wxBitmap();
}

// Reads the picture without asking hasValue first, so the OEM tree has to hold one under the name
// of the mode.
wxBitmap QMBaseController::getScanModeBitmap(EScanMode mode)
{
    return WXUtils::loadBitmap(Controller::oem().value("UI/Graphics/ScanModes/" + getScanModeName(mode)));
}

// An unknown brand and a brand without a picture both give an empty bitmap, so callers have to
// test the result before drawing it.
wxBitmap QMBaseController::getBrandBitmap(const std::string& name)
{
    if (!findBrand(name))
        return wxBitmap();
    const std::string path = "UI/Graphics/Brands/" + name;
    if (!Controller::oem().hasValue(path))
        return wxBitmap();
    return WXUtils::loadBitmap(Controller::oem().value(path));
}

// ---- Save step --------------------------------------------------------------------------

void QMBaseController::startSave()
{
    // One step at a time: a scan or save thread that still exists makes this call do nothing, and
    // the handler isn't told.
    if (FScanThread || FSaveThread || !FScanResult)
        return;
    FSaveAbortResult = ErrorCodes::resOK;
    FSavePaused = false;
    FSaveQuestion = SaveQuestion();
    FNextSaveIndex = 0;
    FSavesPending = 0;
    FSavedCount = 0;
    FFailedCount = 0;
    FIncompleteCount = 0;
    FSkippedCount = 0;
    FSaveTotal = static_cast<uint32_t>(FScanResult->getKeptCount());
    FSaveStartTime = Utils::Time::now();
    FSaveThread = std::make_unique<SaveThread>();
    FSaveThread->setPretendErrors(getPretendSaveErrors());
    // Nothing has been queued yet, so there are no events to collect as abortSave would. Dropping
    // the thread object lets a later startSave try again.
    if (!FSaveThread->start()) {
        KX_LOG_THIS(Log::llError) << "The save thread could not be started";
        FSaveThread.reset();
        if (FSaveEventHandler)
            FSaveEventHandler->onSaveAborted(ErrorCodes::resUnhandledOSError);
        return;
    }
    // With no file to save this already reaches finishSave, so onSaveFinished can arrive before
    // startSave returns.
    queueNextFileSave();
}

std::string QMBaseController::targetFolderOf(const ScanResultItem& item) const
{
    // A file whose bytes are not all there is never saved beside whole files under its real
    // name: it goes to the incomplete folder of the scan.
    if (item.isPartial())
        return getIncompleteSaveDirectory();
    return getCategorySaveDirectory(getCategoryOfFileType(item.getFileInformation().getFileType()));
}

// Despite its name, queues all the remaining files in one go. Later calls, one after each recorded
// file, find the index at the end and serve to notice a cancel or the last pending file.
void QMBaseController::queueNextFileSave()
{
    // Tested before the pause, so a cancelled step ends even while it is paused.
    if (FSaveAbortResult != ErrorCodes::resOK) {
        abortSave(FSaveAbortResult);
        return;
    }
    if (FSavePaused || !FSaveThread)
        return;
    const auto& items = FScanResult->items();
    for (; FNextSaveIndex < items.size(); ++FNextSaveIndex) {
        ScanResultItem& item = *items[FNextSaveIndex];
        if (!item.FKeep)
            continue;
        if (item.FRecoveryState != irsRecovered) {
            // Nothing to save: the recovery failed or was cancelled and its work file is gone.
            // Counted as failed, so the progress reaches its end, and reported.
            ++FSkippedCount;
            // Counted in both: getSaveProgress adds only the saved and the failed, so a skipped
            // file missing from the failed count would keep it below 1.
            ++FFailedCount;
            KX_LOG_THIS(Log::llDebug) << "Not saved, not recovered: " << item.FWorkFileName;
            if (FSaveEventHandler)
                FSaveEventHandler->onFileSkipped(item.FWorkFileName, item.FTargetFileName);
            continue;
        }
        // The thread is about to move this file, and a handle still open on it could get in the
        // way.
        item.closeWorkFile();
        std::string target = targetFolderOf(item) + "/" + item.FTargetFileName;
        Files::normalizePath(target);
        // Counted when queued, not when saved, so the number includes incomplete files whose save
        // fails later.
        if (item.isPartial())
            ++FIncompleteCount;
        KX_LOG_THIS(Log::llDebug) << "queueSave " << item.FWorkFileName << " -> " << target << " state "
                                  << static_cast<int>(item.FRecoveryState) << " thumbState "
                                  << static_cast<int>(item.FThumbnailState) << " previewState "
                                  << static_cast<int>(item.FPreviewState);
        FSaveThread->queueSave(item.FWorkFileName, target);
        ++FSavesPending;
    }
    // Reached on a later call too: with three files pending, the first two events leave 2 and 1,
    // and the third leaves 0 and ends the step.
    if (FSavesPending == 0)
        finishSave();
}

void QMBaseController::drainSaveEvents()
{
    // The handlers ask the user in modal boxes, inside which the timer keeps ticking.
    if (FInSaveDrain)
        return;
    FInSaveDrain = true;
    const auto start = std::chrono::steady_clock::now();
    // Tested again after each event, because a handler may have ended the step and reset
    // FSaveThread, or parked a question that must be answered before more events are read.
    while (FSaveThread && FSaveQuestion.FResult == ErrorCodes::resOK && !holdsSaveEvents()) {
        std::unique_ptr<SaveThreadEvent> event(FSaveThread->takeEvent());
        if (!event) {
            // A moving thread fills the ring in well under a tick and then waits for it: while
            // pairs are pending, the tick waits up to its drain time for the next events.
            const auto left = std::chrono::microseconds(kEventDrainMicroseconds) -
                              std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            // The wait is given in whole milliseconds: 2500 microseconds left become a wait of 2,
            // while 900 would become 0, so the drain stops instead. Events that are ready are
            // taken without looking at the time.
            if (FSavesPending == 0 || FSaveThread->isPaused() || left.count() < 1000)
                break;
            event.reset(FSaveThread->takeEvent(static_cast<int>(left.count() / 1000)));
            if (!event)
                break;
        }
        switch (event->FKind) {
        case steFileSaveStarted: handleFileSaveStarted(*event); break;
        case steFileSaveFailed:
            handleFileSaveFailed(*event, static_cast<const SaveThreadEventFileSaveFailed&>(*event).FResult);
            break;
        case steFileSaveCompleted: handleFileSaveCompleted(*event); break;
        default: break;
        }
    }
    FInSaveDrain = false;
}

void QMBaseController::handleFileSaveStarted(const SaveThreadEvent& event)
{
    KX_LOG_THIS(Log::llDebug) << "handleFileSaveStarted " << event.FTarget;
    if (FSaveEventHandler)
        FSaveEventHandler->onFileSaveStarted(event.FSource, event.FTarget);
}

// Records the file and then moves the step on. recordEndedSaves calls the record function alone,
// since going through here would lead back into abortSave.
void QMBaseController::handleFileSaveCompleted(const SaveThreadEvent& event)
{
    recordSaveCompleted(event);
    queueNextFileSave();
}

// The event must be of kind steFileSaveCompleted, as the cast checks nothing. An empty saved path
// means that the file went to the target asked for.
void QMBaseController::recordSaveCompleted(const SaveThreadEvent& event)
{
    const std::string& saved = static_cast<const SaveThreadEventFileSaveCompleted&>(event).FSavedPath;
    const std::string& target = saved.empty() ? event.FTarget : saved;
    KX_LOG_THIS(Log::llDebug) << "handleFileSaveCompleted " << event.FSource << " -> " << target;
    ++FSavedCount;
    // The guard keeps the count from going below zero.
    if (FSavesPending > 0)
        --FSavesPending;
    if (ScanResultItem* item = FScanResult->findItem(event.FSource)) {
        item->discardWorkFile(target);
        // Where the results window opens it from, whatever the save folder is later.
        item->FTargetPath = target;
    }
    if (FSaveEventHandler)
        FSaveEventHandler->onFileSaved(event.FSource, target);
}

void QMBaseController::handleFileSaveFailed(const SaveThreadEvent& event, ErrorCodes::EResult result)
{
    KX_LOG_THIS(Log::llDebug) << "handleFileSaveFailed " << event.FTarget << " Result " << static_cast<int>(result);
    if (result == ErrorCodes::resOutOfSpace || result == ErrorCodes::resAccessDenied) {
        // The save thread has paused itself. The user is asked by the flow, outside this tick,
        // which only notes what to ask; without anybody to ask the step ends.
        if (!FSaveEventHandler) {
            abortSave(result);
            return;
        }
        // The file stays in FSavesPending and isn't counted as failed, because a retry brings
        // another event for it. A result other than OK also stops the drain loop.
        FSaveQuestion = {result, event.FSource, event.FTarget};
        return;
    }
    recordSaveFailed(event, result);
    queueNextFileSave();
}

void QMBaseController::recordSaveFailed(const SaveThreadEvent& event, ErrorCodes::EResult result)
{
    ++FFailedCount;
    if (FSavesPending > 0)
        --FSavesPending;
    if (FSaveEventHandler)
        FSaveEventHandler->onFileSaveFailed(event.FSource, event.FTarget, result);
}

// Call it outside the tick, since asking may open a modal box. Without a handler there is no retry
// and the step is aborted.
void QMBaseController::resolveSaveQuestion()
{
    const ErrorCodes::EResult result = FSaveQuestion.FResult;
    if (result == ErrorCodes::resOK)
        return;
    const bool retry = FSaveEventHandler && (result == ErrorCodes::resOutOfSpace ? FSaveEventHandler->askRetryOutOfSpace()
                                                                                  : FSaveEventHandler->askRetryAccessDenied());
    answerSaveQuestion(retry);
}

void QMBaseController::answerSaveQuestion(bool retry)
{
    // Copied because the member is cleared before its fields are used. If the step was aborted
    // while the user was being asked, abortSave has already cleared the question and the late
    // answer is dropped.
    const SaveQuestion question = FSaveQuestion;
    if (question.FResult == ErrorCodes::resOK)
        return;
    FSaveQuestion = SaveQuestion();
    if (!retry || !FSaveThread) {
        abortSave(question.FResult);
        return;
    }
    // Before every other file, into the folder its item belongs in now: no file is passed
    // over because an earlier one failed. The save thread makes missing folders again.
    std::string target = question.FTarget;
    if (const ScanResultItem* item = FScanResult->findItem(question.FSource)) {
        target = targetFolderOf(*item) + "/" + Files::fileNamePart(question.FTarget);
        Files::normalizePath(target);
    }
    KX_LOG_THIS(Log::llDebug) << "queueSave " << question.FSource << " -> " << target << " (again)";
    // Queued before the pause is lifted, so the thread finds this file first when it goes on.
    // FSavesPending isn't raised, since the failure never lowered it.
    FSaveThread->queueSaveFirst(question.FSource, target);
    FSaveThread->clearPaused();
}

// Does nothing without a thread, so the destructor can call it after a step that has already
// ended.
void QMBaseController::endSaveThread()
{
    if (!FSaveThread)
        return;
    FSaveThread->requestStop();
    FSaveThread.reset();
}

// The thread is gone before the handler hears of it, so the handler may start a new save from
// inside the call.
void QMBaseController::finishSave()
{
    endSaveThread();
    if (FSaveEventHandler)
        FSaveEventHandler->onSaveFinished();
}

// Order matters: the finished files are recorded while the thread object still holds their events,
// and the handler is told last, when the counts are final.
void QMBaseController::abortSave(ErrorCodes::EResult result)
{
    FSaveQuestion = SaveQuestion();
    recordEndedSaves();
    endSaveThread();
    if (FSaveEventHandler)
        FSaveEventHandler->onSaveAborted(result);
}

void QMBaseController::recordEndedSaves()
{
    if (!FSaveThread)
        return;
    // The thread runs ahead of the ticks: files it moved before the stop are saved, and the
    // step's end counts them so (a file it is copying is finished first).
    FSaveThread->requestStop();
    for (;;) {
        // Read before taking an event. If the thread had already stopped, an empty answer means
        // that nothing more can come; asked the other way round, an event posted in between would
        // be lost.
        const bool running = FSaveThread->isRunning();
        std::unique_ptr<SaveThreadEvent> event(running ? FSaveThread->takeEvent(SaveThread::kIdleSleepMs)
                                                       : FSaveThread->takeEvent());
        if (!event) {
            if (running)
                continue;
            return;
        }
        if (event->FKind == steFileSaveCompleted)
            recordSaveCompleted(*event);
        else if (event->FKind == steFileSaveFailed)
            recordSaveFailed(*event, static_cast<const SaveThreadEventFileSaveFailed&>(*event).FResult);
    }
}

// Only notes the wish. queueNextFileSave acts on it when it next runs, normally after the next
// file is recorded.
void QMBaseController::cancelSave()
{
    if (FSaveThread)
        FSaveAbortResult = ErrorCodes::resCancelled;
}

// Files already queued stay with the thread. The flag makes queueNextFileSave return early, which
// also holds back the end of the step.
void QMBaseController::pauseSave()
{
    if (FSaveThread)
        FSavePaused = true;
}

void QMBaseController::resumeSave()
{
    if (!FSaveThread)
        return;
    FSavePaused = false;
    // If the last pending file was recorded during the pause, no event is left to end the step, so
    // it is done here. Otherwise the coming events do it.
    if (FSavesPending == 0)
        queueNextFileSave();
}

// Failed files count as done: 5 saved and 1 failed out of 8 give 0.75. An empty step gives 0,
// which also avoids dividing by zero.
float QMBaseController::getSaveProgress() const
{
    if (FSaveTotal == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(FSavedCount + FFailedCount) / FSaveTotal);
}

}  // namespace QMApp
