// The scan driver: setting up and tearing down one scan, progress with its rates, the block
// cache's callbacks, pause, resume and cancel, and collecting finished writes.

#include "QM/QuillmarkImpl.h"

#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Devices/Device.h"
#include "Log/Log.h"
#include "QM/EventHandler.h"
#include "QM/WriterThread.h"
#include "Utils/BlockReader.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"
#include "Utils/SubsetBlockReader.h"
#include "Utils/Time.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace QM
{

namespace
{

uint64_t nowMicroseconds()
{
    return Utils::Time::now().unixTimeUS();
}

}  // namespace

ErrorCodes::EResult QuillmarkImpl::scan(Device* device)
{
    if (isScanning())
        return ErrorCodes::resBusy;

    // The window and the sector offsets apply to this one scan, whatever its outcome.
    struct ClearWindow
    {
        QuillmarkImpl& FEngine;
        ~ClearWindow()
        {
            FEngine.FVirtualBlockSize = 0;
            FEngine.FNativeBeginBlock = 0;
            FEngine.FNativeEndBlock = 0;
            FEngine.FSectorBeginOffset = 0;
            FEngine.FSectorEndOffset = 0;
        }
    } clearWindow{*this};

    if (!device)
        return ErrorCodes::resInvalidParameter;
    // A device without a block size cannot be read (and could not be divided by).
    if (!device->isReady() || device->getBlockSize() == 0)
        return ErrorCodes::resNotReady;
    // Nothing to scan (an empty image file): refused alike by both paths.
    if (device->getBlockCount() == 0)
        return ErrorCodes::resInvalidParameter;
    if (!fixScanParameters(*device))
        return ErrorCodes::resInvalidConfiguration;
    Devices::Device* target = device->device();
    if (!target)
        return ErrorCodes::resInternalError;
    std::unique_ptr<Utils::BlockReader> deviceReader;
    if (ErrorCodes::EResult result = target->createBlockReader(deviceReader); result != ErrorCodes::resOK)
        return result;

    FPaused = false;
    FCancel = false;
    FError = false;
    FErrorResult = ErrorCodes::resOK;
    FBytesRecovered = 0;
    FSummary = ScanSummary();
    {
        std::lock_guard<std::mutex> lock(FFileTypesLock);
        FScanFileTypes = FEnabledFileTypes;
    }

    std::shared_ptr<Utils::BlockReader> reader(std::move(deviceReader));
    if (FVirtualBlockSize != 0 || FNativeBeginBlock != 0 || FNativeEndBlock != 0) {
        // The window does not own the device's reader: its deleter keeps it alive.
        std::shared_ptr<Utils::BlockReader> inner = std::move(reader);
        reader.reset(new Utils::SubsetBlockReader(inner.get(), FVirtualBlockSize, FNativeBeginBlock, FNativeEndBlock),
                     [inner](Utils::BlockReader* window) { delete window; });
    }

    auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(std::move(reader), kChunkSize);
    FBlockSize = cache->reader().getBlockSize();
    cache->FMemoryLimit = FCacheMemoryLimit;
    cache->FReadAheadChunks = std::max<uint32_t>(kReadAheadBytes / cache->FChunkSize, 1);
    cache->FReadCompletionHandler = this;
    cache->FDefectHandler = this;
    // The time for reading bad areas again is the scan's: no bad area gets more than the
    // cache's share of it, however many files lie over it.
    cache->FRereadTime = FRereadTime;
    {
        Threads::Lock lock(FWriterLock);
        FCache = std::move(cache);
    }
    FScanning = true;

    std::shared_ptr<DeviceUtils::BlockReaderCacheViewNew> view;
    ErrorCodes::EResult result = ErrorCodes::resOK;
    try {
        {
            Threads::Lock lock(FWriterLock);
            // Extents of both paths are offsets of the scan's view, window or not.
            FWriter = std::make_unique<WriterThread>(FCache, 0);
            FView = std::make_shared<DeviceUtils::BlockReaderCacheViewNew>(FCache.get());
            view = FView;
        }
        result = FFileSystemScan ? doFileSystemScan(*view) : doContentScan(*view);
    } catch (...) {
        endScan(view, result);
        throw;
    }
    endScan(view, result);
    return result;
}

void QuillmarkImpl::endScan(std::shared_ptr<DeviceUtils::BlockReaderCacheViewNew>& view,
                            ErrorCodes::EResult& result)
{
    {
        Threads::Lock lock(FWriterLock);
        FView.reset();
    }
    view.reset();
    if (FWriter) {
        // A cancelled scan still saves the files it found (the cache reads nothing of a bad
        // area any more, so that costs little); a failed one stops them.
        if (FError.load()) {
            Threads::Lock lock(FWriterLock);
            FWriter->cancel();
        }
        waitForWriter();
    }
    stopContentAnalyzer();
    // Reports of the last reads may still wait in the cache: a device that went away at the
    // very end still fails the scan.
    FCache->deliverReports();
    if (result == ErrorCodes::resOK && FError.load())
        result = FErrorResult.load();
    if (FWriter) {
        FWriter->requestStop();
        FWriter->join();
        Threads::Lock lock(FWriterLock);
        FWriter.reset();
    }
    FScanning = false;
    // The cache hands its last reports to this engine on the way out, outside the lock that
    // a cancel takes.
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    {
        Threads::Lock lock(FWriterLock);
        cache = std::move(FCache);
    }
    cache.reset();
    FPaused = false;
    FCancel = false;
    FError = false;
    FErrorResult = ErrorCodes::resOK;
}

bool QuillmarkImpl::fixScanParameters(const Device& device)
{
    const uint64_t n = device.getBlockSize();
    const uint64_t count = device.getBlockCount();
    if (FVirtualBlockSize != 0 || FNativeBeginBlock != 0 || FNativeEndBlock != 0) {
        uint64_t v = FVirtualBlockSize != 0 ? FVirtualBlockSize : n;
        const uint64_t b = FNativeBeginBlock;
        uint64_t e = FNativeEndBlock;
        if (n == 0 || v % n != 0) {
            KX_LOG_THIS(Log::llDebug) << "Virtual block size " << v << " not a multiple of native block size " << n;
            return false;
        }
        if (b >= count) {
            KX_LOG_THIS(Log::llDebug) << "Native begin block " << b << " outside valid range [0, " << count << ">";
            return false;
        }
        if (e != 0 && b >= e) {
            KX_LOG_THIS(Log::llDebug) << "Native begin block " << b << " not less than Native end block " << e;
            return false;
        }
        if (e != 0) {
            // The window must be whole virtual blocks: compared in bytes, not in blocks.
            if ((unsigned __int128)(e - b) * n % v != 0) {
                KX_LOG_THIS(Log::llDebug) << "Native block count " << (e - b) << " not a multiple of virtual block size "
                                          << v;
                return false;
            }
        } else {
            // The largest window of whole virtual blocks from the begin block on.
            const unsigned __int128 wholeBlocks = (unsigned __int128)(count - b) * n / v;
            e = uint64_t(b + wholeBlocks * (v / n));
            if (e == b) {
                KX_LOG_THIS(Log::llDebug) << "Native begin block " << b << " not less than Native end block " << e;
                return false;
            }
        }
        if (e > count) {
            KX_LOG_THIS(Log::llDebug) << "Native end block " << e << " larger than block count " << count;
            return false;
        }
        FVirtualBlockSize = uint32_t(v);
        FNativeEndBlock = e;
    }
    if (FSectorBeginOffset == 0 && FSectorEndOffset == 0)
        FSectorEndOffset = 1;
    if (FSectorBeginOffset >= FSectorEndOffset) {
        KX_LOG_THIS(Log::llDebug) << "Sector begin offset " << FSectorBeginOffset << " >= Sector end offset "
                                  << FSectorEndOffset;
        return false;
    }
    const uint64_t blockSize = FVirtualBlockSize != 0 ? FVirtualBlockSize : n;
    if (FSectorEndOffset > blockSize) {
        KX_LOG_THIS(Log::llDebug) << "Sector end offset " << FSectorEndOffset << " larger than block size " << blockSize;
        return false;
    }
    return true;
}

void QuillmarkImpl::notifyProgress()
{
    const uint64_t now = nowMicroseconds();
    const uint64_t nowMs = now / 1000;
    uint64_t rate = 0;
    uint64_t average = 0;
    {
        Threads::Lock lock(FProgressLock);
        const uint64_t lastMs = FLastProgressTime / 1000;
        if (nowMs >= lastMs && nowMs - lastMs < kProgressIntervalMs)
            return;
        // A clock that went back, or no time at all, gives a rate of 0.
        const uint64_t sinceStart = nowMs > FScanStartTime / 1000 ? nowMs - FScanStartTime / 1000 : 0;
        const uint64_t sinceLast = nowMs > lastMs ? nowMs - lastMs : 0;
        average = sinceStart ? Utils::saturatingProduct(FBytesRead, 1000) / sinceStart : 0;
        rate = sinceLast ? Utils::saturatingProduct(FBytesReadSinceProgress, 1000) / sinceLast : 0;
        FLastProgressTime = now;
        FBytesReadSinceProgress = 0;
    }
    if (FEventHandler && !FEventHandler->handleProgress(FCurrentProgress.load(), FCurrentProgressEnd.load(), rate, average))
        (void)cancelScan();
}

void QuillmarkImpl::setProgress(uint64_t current, uint64_t end)
{
    FCurrentProgress = current;
    FCurrentProgressEnd = end;
    notifyProgress();
}

void QuillmarkImpl::startRates()
{
    Threads::Lock lock(FProgressLock);
    FScanStartTime = nowMicroseconds();
    FLastProgressTime = FScanStartTime;
    FBytesRead = 0;
    FBytesReadSinceProgress = 0;
}

void QuillmarkImpl::readCompleted(uint64_t firstBlock, uint32_t blockCount)
{
    {
        Threads::Lock lock(FProgressLock);
        const uint64_t bytes = uint64_t(blockCount) * FBlockSize;
        FBytesRead += bytes;
        FBytesReadSinceProgress += bytes;
    }
    if (FEventHandler && !FEventHandler->handleReadCompleted(firstBlock, blockCount))
        (void)cancelScan();
}

void QuillmarkImpl::defect(ErrorCodes::EResult result, uint64_t firstBlock, uint32_t blockCount)
{
    if (FEventHandler && !FEventHandler->handleDefect(firstBlock, blockCount))
        (void)cancelScan();
    if (result == ErrorCodes::resNotReady) {
        // The device went away: nothing more can be read, and trying again only costs time.
        FErrorResult = ErrorCodes::resNotReady;
        FError = true;
        Threads::Lock lock(FWriterLock);
        if (FCache)
            FCache->abortRetries();
    }
}

ErrorCodes::EResult QuillmarkImpl::cancelScan()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    KX_LOG_THIS(Log::llDebug) << " cancel issued";
    FCancel = true;
    {
        Threads::Lock lock(FWriterLock);
        // The writer goes on with the files already found: a file being read again ends
        // within one read, the rest of it lost, and the files behind it are saved from what
        // the cache holds or reads at once.
        if (FView)
            FView->FCancelled = true;
        // A failing card may take long for every read it cannot do: nothing is tried twice
        // any more and nothing more of a bad area is read, so the scan ends within about one
        // read.
        if (FCache)
            FCache->abortRetries();
    }
    FPaused = false;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult QuillmarkImpl::pause()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    if (FPaused.exchange(true))
        return ErrorCodes::resInvalidParameter;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult QuillmarkImpl::resume()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    if (!FPaused.exchange(false))
        return ErrorCodes::resInvalidParameter;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult QuillmarkImpl::stopResult() const
{
    return FCancel.load() ? ErrorCodes::resCancelled : FErrorResult.load();
}

bool QuillmarkImpl::waitWhilePaused()
{
    if (!FPaused.load())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drainCompletedWrites();
    return true;
}

void QuillmarkImpl::drainCompletedWrites()
{
    if (!FWriter)
        return;
    std::unique_ptr<WriteRequest> request;
    while (FWriter->popCompleted(request)) {
        RecoverableFile& file = *request->FFile;
        FBytesRecovered += file.getRecoverableSize();
        if (request->FFailed && file.hasWriteFailed())
            ++FSummary.FWriteFailedFiles;
        else if (!request->FFailed && file.isUnreadable())
            ++FSummary.FUnreadableFiles;
        if (FEventHandler) {
            if (request->FFailed)
                FEventHandler->handleRecoveryCanceled(file, request->FWriter);
            else
                FEventHandler->handleRecoveryCompleted(file, request->FWriter);
        }
        request.reset();
        notifyProgress();
    }
}

void QuillmarkImpl::waitForWriter()
{
    while (FWriter->requestCount() != 0) {
        drainCompletedWrites();
        if (FError.load() && !FWriter->isCancelled()) {
            Threads::Lock lock(FWriterLock);
            FWriter->cancel();
        }
        if (FWriter->requestCount() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void QuillmarkImpl::rejectAccepted(std::unique_ptr<WriteRequest> request)
{
    if (FEventHandler)
        FEventHandler->handleRecoveryCanceled(*request->FFile, request->FWriter);
}

void QuillmarkImpl::planExtents(const Utils::ExtentSet& extents, uint64_t base, uint64_t sizeLimit,
                                uint64_t viewSize, WriteRequest& request)
{
    uint64_t total = 0;
    bool partial = false;
    for (const Utils::Extent& extent : extents) {
        if (total == sizeLimit)
            break;
        uint64_t length = std::min(extent.size(), sizeLimit - total);
        if (length == 0)
            continue;
        // Bytes after a stretch that lies (partly) outside the view would land in the wrong
        // place: the file ends at the first such stretch.
        uint64_t offset;
        if (__builtin_add_overflow(base, extent.begin(), &offset) || offset >= viewSize) {
            partial = true;
            break;
        }
        const bool cut = length > viewSize - offset;
        if (cut)
            length = viewSize - offset;
        if (!request.FExtents.empty() && request.FExtents.back().FOffset + request.FExtents.back().FLength == offset)
            request.FExtents.back().FLength += length;
        else
            request.FExtents.push_back({offset, length});
        total += length;
        if (cut) {
            partial = true;
            break;
        }
    }
    RecoverableFileImpl& file = request.FFile->impl();
    file.FRecoverableSize = total;
    file.FPartial = file.FPartial || partial || total < sizeLimit;
}

}  // namespace QM
