#include "Threads/Thread.h"

#include "Platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <semaphore>
#include <system_error>
#include <thread>

namespace Threads
{

/// The state of one Thread object.
class ThreadImpl
{
public:
    explicit ThreadImpl(Thread* owner) : FOwner(owner) {}

    static void entry(ThreadImpl* impl);
    void reap();

    std::atomic<bool> FIdle{true};
    std::atomic<bool> FStopRequested{false};
    Thread* FOwner;
    std::thread FHandle;
    uint32_t FThreadId = 0;
    uint32_t FExitCode = 0;
    std::string FName;

    // Written by the body before it ends, read after the join.
    uint32_t FResult = Thread::kUnknownExitCode;
    // The new thread reports its kernel id through this before start() returns, so that
    // the id is known as soon as the thread counts as running.
    std::binary_semaphore FIdKnown{0};
};

void ThreadImpl::entry(ThreadImpl* impl)
{
    impl->FThreadId = Platform::currentThreadId();
    impl->FIdKnown.release();
    // rand() values of the workers differ from run to run and from worker to worker (the C
    // library keeps one generator for the whole process, so this reseeds that one).
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    std::srand(impl->FThreadId ^ static_cast<unsigned>(ticks.count()));
    impl->FResult = static_cast<uint32_t>(impl->FOwner->execute());
    impl->FIdle.store(true, std::memory_order_release);
}

void ThreadImpl::reap()
{
    if (!FHandle.joinable())
        return;
    FHandle.join();
    FExitCode = FResult;
    FThreadId = 0;
}

Thread::Thread() : FImpl(std::make_unique<ThreadImpl>(this)) {}

Thread::~Thread()
{
    FImpl->reap();
}

bool Thread::start()
{
    ThreadImpl& impl = *FImpl;
    if (!impl.FIdle.load(std::memory_order_acquire))
        return false;
    impl.reap();
    impl.FIdle.store(false, std::memory_order_relaxed);
    impl.FStopRequested.store(false, std::memory_order_relaxed);
    impl.FExitCode = 0;
    impl.FResult = kUnknownExitCode;
    try {
        impl.FHandle = std::thread(&ThreadImpl::entry, &impl);
    } catch (const std::system_error&) {
        // A thread that never began does not run and may be started again.
        impl.FThreadId = 0;
        impl.FIdle.store(true, std::memory_order_release);
        return false;
    }
    impl.FIdKnown.acquire();
    return true;
}

bool Thread::isRunning()
{
    if (!FImpl->FIdle.load(std::memory_order_acquire))
        return true;
    FImpl->reap();
    return false;
}

void Thread::join()
{
    FImpl->reap();
}

void Thread::requestStop()
{
    FImpl->FStopRequested.store(true, std::memory_order_relaxed);
}

bool Thread::isStopRequested() const
{
    return FImpl->FStopRequested.load(std::memory_order_relaxed);
}

void Thread::setName(const std::string& name)
{
    FImpl->FName = name;
    if (FImpl->FThreadId != 0)
        Platform::setThreadName(FImpl->FThreadId, name);
}

const std::string& Thread::name() const
{
    return FImpl->FName;
}

void Thread::setPriority(unsigned level)
{
    // Nice offsets per level: idle far below the process, then a step below, the same, and
    // one and two steps above.
    constexpr int kNiceOffsets[] = {15, 1, 0, -1, -2};
    if (level >= std::size(kNiceOffsets) || FImpl->FThreadId == 0)
        return;
    const int base = Platform::threadNice(Platform::processId()).value_or(0);
    const int nice = std::clamp(base + kNiceOffsets[level], -20, 19);
    // Refusals (a higher priority without the privilege) keep the priority as it is.
    Platform::setThreadNice(FImpl->FThreadId, nice);
}

uint32_t Thread::threadId() const
{
    return FImpl->FThreadId;
}

uint32_t Thread::exitCode() const
{
    return FImpl->FExitCode;
}

}  // namespace Threads
