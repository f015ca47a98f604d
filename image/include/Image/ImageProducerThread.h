#pragma once
// One decoding worker of an image producer pool.

#include "Threads/CriticalSection.h"
#include "Threads/Thread.h"

#include <atomic>
#include <memory>

namespace Image
{

class ImageLoader;
class ImageProducerPool;

/// Takes one request at a time from its pool, loads the first image in thumbnail mode and
/// the second in preview mode through its own ImageLoader, fits each into its box and posts
/// the response. Idle, it looks for work every 50 ms. A base stop request ends it between
/// requests; abortWork also ends the running decode.
class ImageProducerThread final : public Threads::Thread
{
public:
    /// Starts the thread at once.
    explicit ImageProducerThread(ImageProducerPool& pool);
    /// Stops the worker, ends a running decode and waits for the thread.
    ~ImageProducerThread() override;

    /// Sets the stop flag and the current loader's cancel flag: the running load ends early
    /// and its response reports Canceled. Any thread.
    void abortWork();

    int execute() override;

private:
    [[nodiscard]] bool stopping() const { return FStop.load(std::memory_order_relaxed); }

    Threads::CriticalSection FLock;
    ImageProducerPool& FPool;
    std::unique_ptr<ImageLoader> FLoader;  // guarded by FLock
    std::atomic<bool> FStop{false};
};

}  // namespace Image
