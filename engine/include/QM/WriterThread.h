#pragma once
// The thread that copies found files out of the scan's block cache into their writers.

#include "Log/ObjectDescriber.h"
#include "QM/WriteRequest.h"
#include "Threads/Thread.h"
#include "Utils/LockFreeQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace DeviceUtils
{
class BlockReaderCacheNew;
class BlockReaderCacheViewNew;
}

namespace QM
{

/// One per scan. The scan thread queues requests and collects finished ones; the writer
/// thread takes them in order, reads each file's extents through a cache view of its own in
/// quarter-chunk pieces and pours them into the file's writer, then hands the request back.
/// A file whose writer refused bytes, or that a cancel caught, gets nothing more: it comes back
/// failed, its writer aborted once. A file with blocks the device would not give is written
/// whole all the same, zeros in their place, and comes back marked partial and unreadable;
/// blocks the cache passed over in a bad area are read again for it first, as the cache's
/// time for that area allows (BlockReaderCacheNew::getChunk). The writer's cancel is a stop:
/// a scan that the user cancels keeps its writer going, so that the files found are saved.
class WriterThread final : public Threads::Thread
{
public:
    /// Requests that fit the request queue before tryQueue refuses.
    static constexpr uint32_t kQueueCapacity = 100;

    /// Starts the thread at once. virtualOffset is subtracted from every extent offset.
    WriterThread(std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache, uint64_t virtualOffset);
    /// Cancels and stops the thread, waits for it, and frees requests that were never
    /// collected (their writers are not told).
    ~WriterThread() override;

    /// Queues the request; never refuses (the queue grows when its free nodes are used up).
    void queue(std::unique_ptr<WriteRequest> request);
    /// Queues the request only when the queue has a free node; otherwise leaves it with the
    /// caller and answers false.
    [[nodiscard]] bool tryQueue(std::unique_ptr<WriteRequest>& request);
    /// Lets tryQueue take count more requests before it refuses.
    void addRequestNodes(uint32_t count);
    /// The oldest finished request; false when none is finished.
    [[nodiscard]] bool popCompleted(std::unique_ptr<WriteRequest>& request);
    /// Requests queued and not yet collected. Scan thread.
    uint32_t requestCount() const { return FRequestCount.load(std::memory_order_relaxed); }

    /// Any thread: requests not yet started are aborted without reading; the one being
    /// copied stops after its current piece.
    void cancel();
    bool isCancelled() const { return FCancel.load(std::memory_order_relaxed); }

    int execute() override;

    /// VirtualOffset, RequestCount, Cancel.
    void describe(Log::ObjectDescriber& describer) const;

private:
    /// Copies the request's extents into its writer and ends the writer.
    void copy(DeviceUtils::BlockReaderCacheViewNew& view, WriteRequest& request);
    /// Ends an idle wait early: a request was queued or a cancel issued.
    void wake();

    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;
    const uint64_t FVirtualOffset;
    Utils::LockFreeQueue<WriteRequest*> FRequests{kQueueCapacity};
    Utils::LockFreeQueue<WriteRequest*> FCompleted{kQueueCapacity};
    std::atomic<uint32_t> FRequestCount{0};
    std::atomic<bool> FCancel{false};
    std::mutex FWakeMutex;
    std::condition_variable FWakeSignal;
    bool FWakeUp = false;  ///< under FWakeMutex
};

}  // namespace QM
