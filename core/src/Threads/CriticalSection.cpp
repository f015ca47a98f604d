#include "Threads/CriticalSection.h"

#include <chrono>
#include <thread>

namespace Threads
{

void CriticalSection::lock()
{
    FMutex.lock();
}

void CriticalSection::unlock()
{
    FMutex.unlock();
}

bool CriticalSection::tryLock(int milliseconds)
{
    return tryEnterFor(FMutex, milliseconds);
}

bool tryEnterFor(std::recursive_mutex& mutex, int milliseconds)
{
    if (mutex.try_lock())
        return true;
    // Polled rather than a blocking timed lock, as a section is never waited for without a
    // limit here; the deadline is on the monotonic clock, so a change of the wall clock
    // neither stretches nor cuts the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (mutex.try_lock())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

}  // namespace Threads
