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

class UnreadableRanges;

/// One per scan. The scan thread queues requests and collects finished ones; the writer
/// thread takes them in order, reads each file's extents through a cache view of its own in
/// quarter-chunk pieces and pours them into the file's writer, then hands the request back.
/// Requests whose writing failed come back marked failed; a file that touched unreadable
/// blocks comes back marked partial.
class WriterThread final : public Threads::Thread
{
public:
    /// Requests that fit the request queue before tryQueue refuses.
    static constexpr uint32_t kQueueCapacity = 100;

    /// Starts the thread at once. virtualOffset is subtracted from every extent offset.
    /// unreadable (not owned, may be null) is asked whether a copied file touched blocks the
    /// cache could not read.
    WriterThread(std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache, uint64_t virtualOffset,
                 const UnreadableRanges* unreadable);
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
    bool touchesUnreadable(const WriteRequest& request) const;
    /// Ends an idle wait early: a request was queued or a cancel issued.
    void wake();

    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;
    const uint64_t FVirtualOffset;
    const UnreadableRanges* FUnreadable;
    Utils::LockFreeQueue<WriteRequest*> FRequests{kQueueCapacity};
    Utils::LockFreeQueue<WriteRequest*> FCompleted{kQueueCapacity};
    std::atomic<uint32_t> FRequestCount{0};
    std::atomic<bool> FCancel{false};
    std::mutex FWakeMutex;
    std::condition_variable FWakeSignal;
    bool FWakeUp = false;  ///< under FWakeMutex
};

}  // namespace QM
