#pragma once
// A recursive lock with a timed try-lock.

#include <mutex>

namespace Threads
{

/// A lock that the thread holding it may take again (each lock needs its unlock).
class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Waits without a time limit.
    void lock();
    void unlock();
    /// Tries for about the given number of milliseconds, polling once a millisecond on a
    /// monotonic clock (0 or less still tries twice, 1 ms apart); true when the lock was
    /// taken.
    [[nodiscard]] bool tryLock(int milliseconds);

    /// For std::lock_guard and friends.
    [[nodiscard]] bool try_lock() { return tryLock(0); }

private:
    std::recursive_mutex FMutex;
};

/// The timed try-lock on a bare mutex: an immediate attempt, then one attempt per
/// millisecond until the time-out has passed. True when the mutex was taken.
[[nodiscard]] bool tryEnterFor(std::recursive_mutex& mutex, int milliseconds);

}  // namespace Threads
