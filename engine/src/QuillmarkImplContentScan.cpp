// The content scan path: the carver walks the view block by block, and every found file of an
// enabled type is reported and queued for writing.

#include "QM/QuillmarkImpl.h"

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/FoundFile.h"
#include "Log/Log.h"
#include "QM/EventHandler.h"
#include "QM/FileSystemGeometry.h"
#include "QM/WriterThread.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace QM
{

namespace
{

/// The position moves at least this far before a progress update is asked for.
constexpr uint64_t kProgressStep = 0x8000;

}  // namespace

ErrorCodes::EResult QuillmarkImpl::doContentScan(Utils::DataView& view)
{
    // The cancel and error flags were cleared by the scan's start: a cancel that came since
    // must not be lost.
    ContentRecognition::ContentAnalyzer& analyzer = *FContentAnalyzer;
    (void)analyzer.setOverlapping(FOverlappingScan);
    (void)analyzer.setDefragmentation(FDefragmentation);
    // Reassembly accepts file starts on the clusters of the file systems on the device.
    (void)analyzer.setAllocationGeometry(FDefragmentation ? probeAllocationGeometry(view)
                                                          : std::vector<ContentRecognition::AllocationGeometry>());
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i) {
        ContentRecognition::ContentType& type = *analyzer.contentTypeAt(i);
        bool enabled = false;
        for (uint32_t t = 0; t < type.fileTypeIdCount() && !enabled; ++t)
            enabled = FScanFileTypes.count(type.fileTypeIdAt(t)) != 0;
        type.setEnabled(enabled);
    }
    if (ErrorCodes::EResult result =
            analyzer.startScan(&view, 0, view.blockCount(), FSectorBeginOffset, FSectorEndOffset);
        result != ErrorCodes::resOK)
        return result;

    startRates();
    FWriter->addRequestNodes(kContentExtraNodes);
    setProgress(0, analyzer.totalSize());
    for (;;) {
        do {
            if (analyzer.isFinished())
                return stopRequested() ? stopResult() : ErrorCodes::resOK;
            if (stopRequested())
                return stopResult();
            const uint64_t position = analyzer.currentPosition();
            if (position >= FCurrentProgress.load() + kProgressStep)
                setProgress(position, analyzer.totalSize());
        } while (waitWhilePaused());

        const ErrorCodes::EResult stepResult = analyzer.scanNextBlock();
        // Files found before a step failed are still handed over.
        ContentRecognition::FoundFile found;
        while (analyzer.takeFoundFile(found)) {
            if (FScanFileTypes.count(found.fileTypeId) == 0) {
                KX_LOG_THIS(Log::llDebug) << "Ignoring file of type " << getFileTypeName(found.fileTypeId)
                                          << " - not enabled";
                continue;
            }
            if (!stopRequested() && FEventHandler)
                queueContentFile(found, view);
        }
        if (stepResult != ErrorCodes::resOK) {
            // A cancel aborts the view, which the carver sees as data it cannot read.
            return stopRequested() ? stopResult() : stepResult;
        }
        drainCompletedWrites();
        if (analyzer.isFinished()) {
            // The last report goes out at once, whenever the one before it was sent.
            {
                Threads::Lock lock(FProgressLock);
                FLastProgressTime = 0;
            }
            FCurrentProgress = analyzer.currentPosition();
            notifyProgress();
        }
    }
}

void QuillmarkImpl::queueContentFile(const ContentRecognition::FoundFile& found, Utils::DataView& view)
{
    auto record = std::make_unique<RecoverableFileImpl>();
    record->FContent = true;
    record->FDeleted = true;
    record->FFileType = found.fileTypeId;
    record->FSize = found.extents.sum();
    record->FName.assign(found.name, strnlen(found.name, sizeof(found.name)));
    // A rebuilt file that its format's checks did not confirm is saved with the incomplete
    // ones: its bytes may be wrong at a break.
    record->FPartial = !found.verified;
    // Where a piece of the file ends right before blocks the device did not give, the carver
    // or the rebuilding may have ended it or placed a break there because of their zeros: its
    // end or its next piece is a guess. (Unreadable blocks inside the pieces the writer finds.)
    for (const Utils::Extent& extent : found.extents) {
        if (!extent.isEmpty() && view.isUnreadable(extent.end(), 1)) {
            record->FPartial = true;
            record->FUnreadable = true;
            break;
        }
    }

    auto request = std::make_unique<WriteRequest>();
    request->FFile = std::make_unique<RecoverableFile>(std::move(record));
    planExtents(found.extents, 0, found.extents.sum(), view.size(), *request);

    if (!FEventHandler->handleFileRecoverableEvent(*request->FFile, request->FWriter)) {
        (void)cancelScan();
        return;
    }
    if (!request->FWriter)
        return;
    // Each pending request holds a writer (a work file open in the program): the carver waits
    // while enough are in flight.
    while (FWriter->requestCount() >= kContentPendingLimit && !stopRequested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        drainCompletedWrites();
    }
    if (stopRequested()) {
        rejectAccepted(std::move(request));
        return;
    }
    FWriter->queue(std::move(request));
}

void QuillmarkImpl::stopContentAnalyzer()
{
    (void)FContentAnalyzer->stopScan();
}

}  // namespace QM
