// Scan control: the scan folder's name, the scratch space kept off the scanned device, the
// engine options of each mode, the scan thread's events and figures, resume and cancel.

#include "QMApp/ControllerModel.h"

#include "Application/Controller.h"
#include "FileInf/FileTypes.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "QMApp/ScanThread.h"
#include "QMApp/ScanThreadEvent.h"
#include "QMApp/WorkDirectories.h"
#include "Threads/CriticalSection.h"
#include "Threads/Lock.h"
#include "Translation/VariableSet.h"
#include "Utils/Saturate.h"

#include <chrono>
#include <cstdio>

namespace QMApp
{

// Starts nothing while a scan or save thread object exists. updateScan() drops the scan thread
// only after handling its last events, so a finished scan blocks a new one until then.
void ControllerModel::startScan()
{
    if (FScanThread || FSaveThread)
        return;
    // The wall clock names the session folder. The steady clock measures the duration, so a change
    // of the system time during the scan does not distort it.
    FScanStartTime = Utils::Time::now();
    FScanSteadyStart = std::chrono::steady_clock::now();
    FLastErrorBlocks = 0;
    FLastScanResult = ErrorCodes::resOK;
    FLastScanFigures.reset();
    const QM::Device* device = findDevice(selectedDeviceName());
    // updateScan() multiplies the blocks read by this size. An unknown device gives 0, and the
    // bytes read then come out as 0 too.
    FScanBlockSize = device ? device->getBlockSize() : 0;
    nameSessionFolder();
    KX_LOG_LINE_(Log::llDebug).setContext(FController) << "==== Start Scan ====";
    logFileTypes();
    FWorkDirectories->beginScan(getWorkFolder(), getSaveDirectory());
    // Comes before prepareScan(), so that folders on the scanned device are already switched off
    // when the scratch space is prepared.
    disableWorkDirectoriesOnScanDevice();
    FWorkDirectories->prepareScan();
    FScanRan = true;
    // Must come before the thread starts, because the engine takes no option changes while it
    // scans.
    applyScanModeOptions();
    FScanThread = std::make_unique<ScanThread>(FEngine.get(), selectedDeviceName(), *FWorkDirectories);
    if (!FScanThread->start()) {
        // No thread could be made: the scan ends at once, as one whose device failed.
        KX_LOG_LINE_(Log::llError).setContext(FController) << "The scan thread could not be started";
        // Dropped before scanEnded(), so that code called from there sees no scan in progress.
        // FLastScanFigures stays empty on this path, since nothing was read.
        FScanThread.reset();
        FLastScanResult = ErrorCodes::resUnhandledOSError;
        scanEnded(FLastScanResult);
    }
}

bool ControllerModel::isSessionFolderTaken(const std::string& path) const
{
    // Only a folder of that name is taken: a plain file is not, and a path that cannot be
    // queried counts as free, so the search always ends (the save step reports the real
    // error when it creates the folder).
    return Files::isDirectory(path);
}

// Builds the name from the local start time: a scan begun on 14 November 2023 at 22:13 gets
// "2023-11-14 22.13", or "2023-11-14 22.13 (2)" if that folder exists.
void ControllerModel::nameSessionFolder()
{
    const Utils::DateTimeFields local = FScanStartTime.toLocal();
    char base[64];
    // The calendar fields count months from 0.
    std::snprintf(base, sizeof base, "%04i-%02i-%02i %02i.%02i", local.year, local.month + 1, local.day, local.hour,
                  local.minute);
    FSessionFolder = base;
    // The path is asked for again on each pass, after FSessionFolder has changed. Once
    // kMaxSessionFolderNumber is reached, that last name is kept without another check.
    for (int32_t n = 2; n <= kMaxSessionFolderNumber && isSessionFolderTaken(getCategorySaveDirectory(dtcNone)); ++n)
        FSessionFolder = std::string(base) + " (" + std::to_string(n) + ")";
}

// Two passes put the enabled types first in the log, both groups in display order.
void ControllerModel::logFileTypes()
{
    for (const FileInf::EFileType type : FFileTypes) {
        if (FEngine->isFileTypeEnabled(type)) {
            KX_LOG_LINE_(Log::llDebug).setContext(FController) << "ENABLED : " << FileInf::getFileTypeName(type);
        }
    }
    for (const FileInf::EFileType type : FFileTypes) {
        if (!FEngine->isFileTypeEnabled(type)) {
            KX_LOG_LINE_(Log::llDebug).setContext(FController) << "DISABLED: " << FileInf::getFileTypeName(type);
        }
    }
}

// A mode sets only the options listed in its case; the others keep their earlier values. The
// content modes leave the deleted-only, depth and scanner settings alone, and the file system
// modes leave the overlapping setting alone.
void ControllerModel::applyScanModeOptions()
{
    // Each setter takes effect only while the engine is not scanning; none is scanning here.
    switch (FScanMode) {
    case smContentNonOverlapping:
        (void)FEngine->setFileSystemScan(false);
        (void)FEngine->setOverlappingScan(false);
        break;
    case smFileSystemUndelete:
        (void)FEngine->setFileSystemScan(true);
        (void)FEngine->setDeletedOnly(true);
        (void)FEngine->setAnalysisDepth(1);
        (void)FEngine->setScannerMode(0);
        break;
    case smFileSystemNormal:
        (void)FEngine->setFileSystemScan(true);
        (void)FEngine->setDeletedOnly(false);
        (void)FEngine->setAnalysisDepth(1);
        (void)FEngine->setScannerMode(1);
        break;
    case smFileSystemExtended:
        (void)FEngine->setFileSystemScan(true);
        (void)FEngine->setDeletedOnly(false);
        (void)FEngine->setAnalysisDepth(2);
        (void)FEngine->setScannerMode(2);
        break;
    // Takes smContentOverlapping and any value outside the enumeration, so an unexpected mode runs
    // as an overlapping content scan.
    default:
        (void)FEngine->setFileSystemScan(false);
        (void)FEngine->setOverlappingScan(true);
        break;
    }
    // Mirrors the default case above: a mode that ran as an overlapping content scan is also
    // logged as one. The range test relies on the order of the enumerators.
    const EScanMode logged = FScanMode >= smContentNonOverlapping && FScanMode <= smFileSystemExtended &&
                                     FScanMode != smContentOverlapping
                                 ? FScanMode
                                 : smContentOverlapping;
    KX_LOG_LINE_(Log::llDebug).setContext(FController) << "Scan Mode " << getScanModeName(logged);
}

void ControllerModel::disableWorkDirectoriesOnScanDevice()
{
    // By device, not by mount-point text: a scratch folder on the scanned disk, on one of its
    // partitions or on a device stacked on them (mapper, RAID, loop) is switched off. An image
    // file or an unknown name switches nothing off.
    const std::string name = selectedDeviceName();
    const QM::Device* device = FEngine->findLogicalDevice(name.c_str());
    if (!device)
        device = FEngine->findPhysicalDevice(name.c_str());
    if (device)
        FWorkDirectories->switchOffVolumesOn(*device);
}

void ControllerModel::resumeScan()
{
    if (FScanThread)
        FScanThread->resume();
}

// The thread object stays after the request; updateScan() collects the result and drops it once
// the thread no longer runs.
void ControllerModel::cancelScan()
{
    if (FScanThread)
        FScanThread->cancel();
}

// Answers a scan that waits for the user: no cancels it, yes gives the refused work folders
// another chance and then resumes.
void ControllerModel::answerScanQuestion(bool retry)
{
    if (!FScanThread)
        return;
    if (!retry) {
        cancelScan();
        return;
    }
    {
        // The inner block releases the lock before resumeScan(), so the woken thread does not have
        // to wait for it.
        Threads::Lock lock(FWorkDirectories->lock());
        FWorkDirectories->retryRefused();
    }
    resumeScan();
}

// Gives one translated line per refusal, separated by line breaks, and an empty text when there
// are none.
std::string ControllerModel::describeScanRefusals() const
{
    std::vector<WorkDirectories::Refusal> refusals;
    {
        // The list is copied under the lock and translated after its release, which keeps the lock
        // short.
        Threads::Lock lock(FWorkDirectories->lock());
        refusals = FWorkDirectories->refusals();
    }
    // Indexed by the number of the refusal's reason, so the order must match that enumeration: 5
    // gives the key "WorkFolder.Refused.NotEnoughSpace". A number past the end falls back to
    // "None".
    static const char* const kReasons[] = {"None",          "SwitchedOff", "OnScannedDevice", "MemoryFileSystem",
                                           "NotUsable",     "NotEnoughSpace", "NotWritable"};
    std::string text;
    for (const WorkDirectories::Refusal& refusal : refusals) {
        const auto index = static_cast<size_t>(refusal.FReason);
        Translation::VariableSet variables;
        variables.set("Folder", refusal.FFolder);
        variables.set("Available", static_cast<int64_t>(refusal.FAvailableBytes));
        variables.set("Needed", static_cast<int64_t>(refusal.FNeededBytes));
        const std::string reason = std::string("WorkFolder.Refused.") + (index < std::size(kReasons) ? kReasons[index] : "None");
        if (!text.empty())
            text += '\n';
        text += FController.translateUTF8(reason, variables);
    }
    return text;
}

bool ControllerModel::isScanSuspended() const { return FScanThread && isScanWaiting(); }

// Gives 1 for lack of space, 2 for an access problem and 0 for a plain pause or no wait. Space
// wins when both apply.
int32_t ControllerModel::getScanSuspendReason() const
{
    if (!isScanSuspended())
        return 0;
    if (FScanThread->isSpaceSuspended())
        return 1;
    if (FScanThread->isAccessSuspended())
        return 2;
    return 0;
}

float ControllerModel::getScanProgress() const { return FScanThread ? FScanThread->progress().FCurrentProgress : 0.0f; }

uint64_t ControllerModel::getCurrentSector() const { return FScanThread ? FScanThread->progress().FCurrentSector : 0; }

uint64_t ControllerModel::getCurrentBPS() const { return FScanThread ? FScanThread->progress().FBPSNow : 0; }

uint64_t ControllerModel::getOverallBPS() const { return FScanThread ? FScanThread->progress().FBPSTotal : 0; }

// 50,000,000 bytes in 2,500,000 microseconds give 20,000,000. The product is formed in floating
// point because bytes times a million could overflow 64 bits.
uint64_t ControllerModel::ScanFigures::averageBytesPerSecond() const
{
    if (FMicroseconds == 0)
        return 0;
    return static_cast<uint64_t>(static_cast<long double>(FBytesRead) * 1e6L / static_cast<long double>(FMicroseconds));
}

uint64_t ControllerModel::getErrorBlocks() const
{
    return FScanThread ? FScanThread->progress().FErrorBlocks : FLastErrorBlocks;
}

// A pause no longer counts as waiting once a stop is requested, whereas a space or access
// suspension still does.
bool ControllerModel::isScanWaiting() const
{
    if (!FScanThread)
        return false;
    return (FScanThread->isPaused() && !FScanThread->isStopRequested()) || FScanThread->isSpaceSuspended() ||
           FScanThread->isAccessSuspended();
}

// The caller owns the returned event and must delete it; null means that none is pending.
ScanThreadEvent* ControllerModel::takeScanEvent() { return FScanThread ? FScanThread->takeEvent() : nullptr; }

// drainScanEvents() deletes the event right after this call, so no reference to it may be kept.
void ControllerModel::handleScanThreadEvent(ScanThreadEvent&) {}

void ControllerModel::scanEnded(ErrorCodes::EResult) {}

void ControllerModel::drainScanEvents(bool limited)
{
    // Limited (the scan still runs): events for up to kEventDrainMicroseconds per tick, but at
    // least kMinEventsPerTick, so a fast card is not held to 200 files per second and a tick
    // never stalls the windows.
    const auto start = std::chrono::steady_clock::now();
    for (int32_t handled = 0;; ++handled) {
        if (limited && handled >= kMinEventsPerTick &&
            std::chrono::steady_clock::now() - start >= std::chrono::microseconds(kEventDrainMicroseconds))
            return;
        // Checked before each event, so once the scan waits, the remaining events stay queued
        // until it goes on.
        if (limited && isScanWaiting())
            return;
        std::unique_ptr<ScanThreadEvent> event(takeScanEvent());
        if (!event)
            return;
        handleScanThreadEvent(*event);
    }
}

void ControllerModel::updateScan()
{
    if (!FScanThread)
        return;
    if (FScanThread->isRunning()) {
        drainScanEvents(true);
        return;
    }
    // The thread has ended, so the rest is drained without a limit; what stayed queued would be
    // lost with the thread object.
    drainScanEvents(false);
    const ScanThread::Progress figures = FScanThread->progress();
    FLastErrorBlocks = figures.FErrorBlocks;
    FLastScanResult = figures.FResult;
    ScanFigures last;
    last.FBytesRead = Utils::saturatingProduct(figures.FBlocksRead, FScanBlockSize);
    last.FErrorBlocks = figures.FErrorBlocks;
    // Counts from startScan() to this tick, so time spent paused or waiting lowers the average
    // speed.
    last.FMicroseconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - FScanSteadyStart)
            .count());
    last.FResult = figures.FResult;
    FLastScanFigures = last;
    // The figures are copied out before this. scanEnded() comes last, when getErrorBlocks()
    // already reads the stored count and startScan() is no longer held back by this thread.
    FScanThread.reset();
    scanEnded(FLastScanResult);
}

// Reads as off while there is no model or engine; the setter below then does nothing.
bool ControllerModel::getDefragmentation()
{
    const ControllerModel* model = modelInstance();
    return model && model->FEngine && model->FEngine->getDefragmentation();
}

void ControllerModel::setDefragmentation(bool on)
{
    ControllerModel* model = modelInstance();
    if (model && model->FEngine)
        model->FEngine->setDefragmentation(on);
}

}  // namespace QMApp
