#pragma once
// A counting semaphore with a maximum count and timed waits.

#include <condition_variable>
#include <mutex>

namespace Threads
{

/// A count between 0 and a maximum: wait takes one, release gives one back. Safe from any
/// thread. A semaphore built with a maximum below 1 or an initial count outside
/// 0..maximum is invalid: isValid() is false and no wait on it succeeds.
class Semaphore
{
public:
    Semaphore(int maximum, int initial);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    [[nodiscard]] bool isValid() const { return FValid; }
    /// Takes one count, waiting without a time limit; false only for an invalid semaphore.
    [[nodiscard]] bool wait();
    /// Takes one count, waiting at most the given milliseconds (0 or less: no waiting,
    /// measured on a monotonic clock); false after a time-out or on an invalid semaphore.
    [[nodiscard]] bool tryWait(int milliseconds);
    /// Gives one count back; a release that would pass the maximum is ignored.
    void release();
    [[nodiscard]] int maximumCount() const { return FMaximum; }

private:
    const int FMaximum;
    const bool FValid;
    int FCount;
    std::mutex FMutex;
    std::condition_variable FAvailable;
};

}  // namespace Threads
