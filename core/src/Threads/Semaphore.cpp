/*
 * Counting semaphore on a mutex and a condition variable, which keeps FCount between 0 and
 * FMaximum.
 */
#include "Threads/Semaphore.h"

#include <chrono>

namespace Threads
{

// Bad limits, such as 3 initial of 2, make the object inert: waits return false at once and
// release does nothing.
Semaphore::Semaphore(int maximum, int initial)
    : FMaximum(maximum),
      FValid(maximum >= 1 && initial >= 0 && initial <= maximum),
      FCount(FValid ? initial : 0)
{
}

bool Semaphore::wait()
{
    if (!FValid)
        return false;
    std::unique_lock lock(FMutex);
    FAvailable.wait(lock, [this] { return FCount > 0; });
    --FCount;
    return true;
}

bool Semaphore::tryWait(int milliseconds)
{
    if (!FValid)
        return false;
    std::unique_lock lock(FMutex);
    if (FCount == 0) {
        if (milliseconds <= 0)
            return false;
        // steady_clock: the wait is measured on the monotonic clock.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // The predicate absorbs spurious wakeups; false means the count was still 0 at the
        // deadline.
        if (!FAvailable.wait_until(lock, deadline, [this] { return FCount > 0; }))
            return false;
    }
    --FCount;
    return true;
}

void Semaphore::release()
{
    if (!FValid)
        return;
    {
        std::lock_guard lock(FMutex);
        // A release at the maximum is dropped.
        if (FCount >= FMaximum)
            return;
        ++FCount;
    }
    // Notified after unlocking, so the woken thread need not wait for the mutex.
    FAvailable.notify_one();
}

}  // namespace Threads
