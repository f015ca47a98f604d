#pragma once
// The decoding threads of one image cache, with their request and response queues.

#include "Image/ImageRequest.h"
#include "Image/ImageResponse.h"
#include "Threads/CriticalSection.h"
#include "Threads/EventQueue.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Image
{

class ImageProducerThread;

/// Keeps a number of ImageProducerThread workers, a priority queue of requests filled by
/// the GUI thread and a ring of 64 responses that the GUI thread empties. Every operation but
/// takeRequest and postResponse runs on the GUI thread; those two are the workers'.
class ImageProducerPool
{
public:
    static constexpr uint32_t kResponseSlots = 64;
    /// An idle worker looks for requests this often.
    static constexpr int kIdleSleepMs = 50;
    /// While it is destroyed, the pool looks this often whether its workers have ended.
    static constexpr int kStopPollMs = 10;

    /// Starts one worker fewer than the processors the process may use (at least one).
    explicit ImageProducerPool(std::string decoderPath);
    /// Drops queued requests, stops every worker (ending a running decode through its loader's
    /// cancel flag), drains the responses and waits for the workers to end.
    ~ImageProducerPool();
    ImageProducerPool(const ImageProducerPool&) = delete;
    ImageProducerPool& operator=(const ImageProducerPool&) = delete;

    /// The number of workers wanted (0 counts as 1); started or stopped at once.
    void setThreadCount(uint32_t count);
    [[nodiscard]] uint32_t getThreadCount() const { return FDesiredCount; }
    /// Worker objects held, running or finished and not yet reaped.
    [[nodiscard]] size_t threadObjectCount() const { return FThreads.size(); }
    /// Reaps finished workers, starts missing ones, and asks surplus ones (the oldest) to stop
    /// after their current request.
    void maintainThreads();

    /// Queues a copy of the request and returns it; its address identifies the request until
    /// its response has been destroyed.
    ImageRequest* submit(const ImageRequest& request);
    /// Marks a queued request canceled; while no worker has taken it, it is dropped and no
    /// response will come. A request already taken is answered as usual.
    void cancel(ImageRequest* queued);
    /// The oldest response, or null at once when none waits.
    [[nodiscard]] std::unique_ptr<ImageResponse> pollResponse();

    /// Workers: the first request of the smallest priority, or null.
    [[nodiscard]] std::unique_ptr<ImageRequest> takeRequest();
    /// Workers: queues a response, waiting while the ring is full.
    void postResponse(std::unique_ptr<ImageResponse> response);

    [[nodiscard]] const std::string& decoderPath() const { return FDecoderPath; }

private:
    void dropResponses();

    std::deque<std::unique_ptr<ImageProducerThread>> FThreads;
    std::string FDecoderPath;
    Threads::CriticalSection FLock;
    std::map<int32_t, std::list<std::unique_ptr<ImageRequest>>> FRequests;
    Threads::EventQueue<ImageResponse> FResponses{kResponseSlots};
    uint32_t FDesiredCount = 1;
};

}  // namespace Image
