/*
 * Keeps worker threads supplied from a queue of image requests grouped by priority, and hands the
 * results to a caller that polls. A request enters through submit, a worker pulls it with
 * takeRequest, and it comes back inside a response through postResponse and pollResponse. FLock
 * guards the request queue but not the thread list, so the calls that run maintainThreads must not
 * overlap.
 */
#include "Image/ImageProducerPool.h"

#include "Image/ImageProducerThread.h"
#include "Platform/Thread.h"
#include "Threads/Lock.h"

#include <chrono>
#include <thread>

namespace Image
{

ImageProducerPool::ImageProducerPool(std::string decoderPath) : FDecoderPath(std::move(decoderPath))
{
    const uint32_t processors = Platform::usableProcessorCount();
    // One processor is left for other work: 8 give 7 workers, 1 gives 1, and a reported 0 is
    // raised to 1 below.
    FDesiredCount = processors > 1 ? processors - 1 : processors;
    if (FDesiredCount == 0)
        FDesiredCount = 1;
    maintainThreads();
}

ImageProducerPool::~ImageProducerPool()
{
    {
        Threads::Lock lock(FLock);
        FRequests.clear();
    }
    // Must precede maintainThreads, which would otherwise replace every worker that ends and keep
    // the loop below from finishing.
    FDesiredCount = 0;
    for (auto& thread : FThreads) {
        thread->requestStop();
        thread->abortWork();
    }
    while (!FThreads.empty()) {
        maintainThreads();
        if (FThreads.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopPollMs));
        // A worker may wait for a free response slot.
        dropResponses();
    }
    dropResponses();
}

void ImageProducerPool::dropResponses()
{
    while (std::unique_ptr<ImageResponse> response{FResponses.tryTake()}) {
    }
}

void ImageProducerPool::setThreadCount(uint32_t count)
{
    FDesiredCount = count == 0 ? 1 : count;
    maintainThreads();
}

void ImageProducerPool::maintainThreads()
{
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        if ((*it)->isRunning())
            ++it;
        else
            it = FThreads.erase(it);  // its destructor joins the finished thread
    }
    while (FThreads.size() < FDesiredCount)
        FThreads.push_back(std::make_unique<ImageProducerThread>(*this));
    if (FThreads.size() > FDesiredCount) {
        const size_t surplus = FThreads.size() - FDesiredCount;
        // With 6 workers and 4 wanted, the first two are asked to stop and stay in the list until
        // a later call finds them ended. Another call before then asks the same two.
        for (size_t i = 0; i < surplus; ++i)
            FThreads[i]->requestStop();
    }
}

ImageRequest* ImageProducerPool::submit(const ImageRequest& request)
{
    maintainThreads();
    auto copy = std::make_unique<ImageRequest>(request);
    ImageRequest* queued = copy.get();
    Threads::Lock lock(FLock);
    FRequests[copy->FPriority].push_back(std::move(copy));
    return queued;
}

void ImageProducerPool::cancel(ImageRequest* queued)
{
    maintainThreads();
    if (queued == nullptr || queued->isCanceled())
        return;
    Threads::Lock lock(FLock);
    queued->FCanceled.store(true, std::memory_order_relaxed);
    const auto list = FRequests.find(queued->FPriority);
    if (list == FRequests.end())
        return;
    for (auto it = list->second.begin(); it != list->second.end(); ++it) {
        if (it->get() == queued) {
            // Erasing destroys the request, so the caller's pointer dangles and no response
            // follows. If a worker has already taken it, nothing is found here and the flag set
            // above travels back with the response.
            list->second.erase(it);
            if (list->second.empty())
                FRequests.erase(list);
            return;
        }
    }
}

std::unique_ptr<ImageResponse> ImageProducerPool::pollResponse()
{
    maintainThreads();
    return std::unique_ptr<ImageResponse>(FResponses.tryTake());
}

std::unique_ptr<ImageRequest> ImageProducerPool::takeRequest()
{
    Threads::Lock lock(FLock);
    if (FRequests.empty())
        return nullptr;
    auto first = FRequests.begin();
    // front is valid because a list is erased as soon as its last request leaves, here and in
    // cancel.
    std::unique_ptr<ImageRequest> request = std::move(first->second.front());
    first->second.pop_front();
    if (first->second.empty())
        FRequests.erase(first);
    return request;
}

void ImageProducerPool::postResponse(std::unique_ptr<ImageResponse> response)
{
    FResponses.push(response.release());
}

}  // namespace Image
