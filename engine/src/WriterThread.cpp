#include "QM/WriterThread.h"

#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Log/Log.h"
#include "QM/FileWriter.h"

#include <algorithm>
#include <chrono>

namespace QM
{

namespace
{

constexpr auto kIdleSleep = std::chrono::milliseconds(20);

}  // namespace

WriterThread::WriterThread(std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache, uint64_t virtualOffset)
    : FCache(std::move(cache)), FVirtualOffset(virtualOffset)
{
    if (!start())
        throw std::runtime_error("the writer thread could not be started");
}

WriterThread::~WriterThread()
{
    FCancel = true;
    requestStop();
    join();
    WriteRequest* request = nullptr;
    while (FRequests.pop(request))
        delete request;
    while (FCompleted.pop(request))
        delete request;
}

void WriterThread::queue(std::unique_ptr<WriteRequest> request)
{
    FRequestCount.fetch_add(1, std::memory_order_relaxed);
    FRequests.push(request.release());
    wake();
}

bool WriterThread::tryQueue(std::unique_ptr<WriteRequest>& request)
{
    if (!FRequests.tryPush(request.get()))
        return false;
    request.release();
    FRequestCount.fetch_add(1, std::memory_order_relaxed);
    wake();
    return true;
}

void WriterThread::addRequestNodes(uint32_t count)
{
    FRequests.addFreeNodes(count);
}

bool WriterThread::popCompleted(std::unique_ptr<WriteRequest>& request)
{
    WriteRequest* finished = nullptr;
    if (!FCompleted.pop(finished))
        return false;
    request.reset(finished);
    FRequestCount.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void WriterThread::cancel()
{
    KX_LOG_THIS(Log::llDebug) << " cancel issued";
    FCancel = true;
    wake();
}

void WriterThread::wake()
{
    {
        std::lock_guard<std::mutex> lock(FWakeMutex);
        FWakeUp = true;
    }
    FWakeSignal.notify_one();
}

void WriterThread::describe(Log::ObjectDescriber& describer) const
{
    describer.field("VirtualOffset", FVirtualOffset);
    describer.field("RequestCount", requestCount());
    describer.field("Cancel", isCancelled());
}

int WriterThread::execute()
{
    setName("WriterThread");
    // A view of its own: the scan's cancel aborts the scan path's view, not this one, so
    // files already queued still end in order.
    DeviceUtils::BlockReaderCacheViewNew view(FCache.get());
    for (;;) {
        WriteRequest* request = nullptr;
        if (isStopRequested()) {
            while (FRequests.pop(request)) {
                request->FFailed = true;
                FCompleted.push(request);
            }
            return 0;
        }
        if (!FRequests.pop(request)) {
            // Idle: at most 20 ms, or until the next request arrives; a writer that slept
            // its full period between two files would hold every file up.
            std::unique_lock<std::mutex> lock(FWakeMutex);
            FWakeSignal.wait_for(lock, kIdleSleep, [&] { return FWakeUp; });
            FWakeUp = false;
            continue;
        }
        if (FCancel.load()) {
            request->FFailed = true;
            request->FWriter->abort();
        } else {
            copy(view, *request);
        }
        FCompleted.push(request);
    }
}

void WriterThread::copy(DeviceUtils::BlockReaderCacheViewNew& view, WriteRequest& request)
{
    // A quarter chunk never spans more than two chunks, the most one view request serves.
    const uint64_t piece = std::max<uint32_t>(FCache->FChunkSize / 4, 1);
    bool unreadable = false;
    for (const WriteExtent& extent : request.FExtents) {
        uint64_t position = extent.FOffset - FVirtualOffset;
        const uint64_t end = position + extent.FLength;
        while (position < end) {
            const uint32_t length = uint32_t(std::min(piece, end - position));
            // The cache has tried again what it passed over of these blocks (as long as the
            // time for their bad area lasts): what is still missing is lost, zeros here.
            const uint8_t* data = view.getData(position, length);
            if (data && !unreadable && !view.unreadBlocks(position, length).empty())
                unreadable = true;
            // Once a piece is missing or refused, later bytes would land at the wrong place.
            if (!data || !request.FWriter->write(data, length)) {
                request.FFailed = true;
                request.FFile->impl().FWriteFailed = data != nullptr;
                break;
            }
            position += length;
            if (isStopRequested() || FCancel.load()) {
                KX_LOG_THIS(Log::llDebug) << " cancel detected";
                request.FFailed = true;
                break;
            }
        }
        if (request.FFailed)
            break;
    }
    if (request.FFailed) {
        request.FWriter->abort();
        return;
    }
    if (unreadable) {
        RecoverableFileImpl& file = request.FFile->impl();
        file.FPartial = true;
        file.FUnreadable = true;
    }
    request.FWriter->finish();
}

}  // namespace QM
