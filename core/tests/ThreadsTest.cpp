/*
 * Exercises worker threads, the re-entrant lock, the counting semaphore and the processor count
 * with real threads. The workers here are steered by semaphores rather than by sleeps: a test
 * waits until the body has begun, looks at the running thread, then opens its gate and lets it
 * return. Each worker class joins in its own destructor, because the body uses members that are
 * gone once that destructor ends. Where timing matters, the tests use lower bounds or generous
 * upper limits.
 */
#include "Platform/Thread.h"
#include "Threads/CriticalSection.h"
#include "Threads/Lock.h"
#include "Threads/Semaphore.h"
#include "Threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <pthread.h>
#include <sched.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

/// A worker whose body waits until the test opens its gate, then returns FResult.
class GatedThread : public Threads::Thread
{
public:
    // The gate opens before the join, since a body still waiting there would make the join hang,
    // for instance after an ASSERT has left the test early. A permit nobody takes does no harm.
    ~GatedThread() override
    {
        FGate.release();
        join();
    }

    // Everything the test reads is stored before FInBody is released, and the name is set before
    // it too. After awaitBody these values therefore belong to the current run.
    int execute() override
    {
        FRuns.fetch_add(1);
        FSawStop = isStopRequested();
        FBodyId = Platform::currentThreadId();
        if (!FNameInBody.empty())
            setName(FNameInBody);
        FInBody.release();
        FGate.acquire();
        return FResult;
    }

    /// Waits until the body of the current run has begun.
    void awaitBody() { FInBody.acquire(); }
    void open() { FGate.release(); }

    // Both semaphores keep their permits, so open may come before the body reaches the gate. Each
    // run takes one permit from each, which lets the same object be started again.
    std::counting_semaphore<16> FGate{0};
    std::counting_semaphore<16> FInBody{0};
    std::atomic<int> FRuns{0};
    std::atomic<bool> FSawStop{false};
    std::atomic<uint32_t> FBodyId{0};
    std::string FNameInBody;
    std::atomic<int> FResult{42};
};

/// A worker that runs until asked to stop.
class StoppableThread : public Threads::Thread
{
public:
    ~StoppableThread() override
    {
        // Without the request the loop in execute would not end and the join would wait forever.
        requestStop();
        join();
    }
    int execute() override
    {
        while (!isStopRequested())
            std::this_thread::sleep_for(1ms);
        return 7;
    }
};

// Polls once a millisecond until the predicate holds or the limit has passed. The check after the
// loop catches a change during the last sleep.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

}  // namespace

TEST(Thread, RunsTheBodyAndKeepsItsResult)
{
    GatedThread thread;
    EXPECT_FALSE(thread.isRunning());
    // Id 0 stands for no running body, both before the start and after the end.
    EXPECT_EQ(thread.threadId(), 0u);

    ASSERT_TRUE(thread.start());
    // The kernel id is known as soon as start returns.
    EXPECT_NE(thread.threadId(), 0u);
    EXPECT_NE(thread.threadId(), Platform::currentThreadId());
    thread.awaitBody();
    EXPECT_EQ(thread.FBodyId.load(), thread.threadId());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.start()) << "a running body refuses a second start";
    EXPECT_EQ(thread.FRuns.load(), 1);

    thread.open();
    // Polling instead of joining shows that the running state and the id clear themselves when the
    // body returns.
    EXPECT_TRUE(eventually([&] { return !thread.isRunning(); }));
    EXPECT_EQ(thread.exitCode(), 42u);
    EXPECT_EQ(thread.threadId(), 0u);
}

TEST(Thread, RestartAfterAnUnjoinedRun)
{
    GatedThread thread;
    // The first run may read this -1 or the 5 stored after open. Neither is 0, so the 0 expected
    // after the restart cannot be left over from it.
    thread.FResult = -1;
    ASSERT_TRUE(thread.start());
    thread.awaitBody();
    // This body does not act on the request; it is made only so that the restart has something to
    // clear.
    thread.requestStop();
    thread.open();
    // Finished but not joined: the next start joins it and begins afresh. Until the body
    // has returned, start is refused.
    thread.FResult = 5;
    const auto deadline = Clock::now() + 5s;
    bool started = false;
    while (!(started = thread.start()) && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(started);
    // The new body is held at its gate, so its own result cannot have been stored yet.
    EXPECT_EQ(thread.exitCode(), 0u) << "a new run starts with exit code 0";
    thread.awaitBody();
    EXPECT_FALSE(thread.FSawStop.load()) << "start clears the stop request";
    thread.open();
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.exitCode(), 5u);
    EXPECT_EQ(thread.FRuns.load(), 2);
}

TEST(Thread, NegativeResultAndJoinWithoutStart)
{
    GatedThread idle;
    idle.join();  // never started: returns at once
    EXPECT_EQ(idle.exitCode(), 0u);

    GatedThread thread;
    thread.FResult = -1;
    ASSERT_TRUE(thread.start());
    // The body may not have reached the gate yet; the permit waits for it.
    thread.open();
    thread.join();
    // The exit code is the int result seen as 32 unsigned bits, so -1 reads as 0xFFFFFFFF.
    EXPECT_EQ(thread.exitCode(), 0xFFFFFFFFu);
}

TEST(Thread, StopRequestEndsTheBody)
{
    StoppableThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.isStopRequested());
    thread.requestStop();
    EXPECT_TRUE(thread.isStopRequested());
    thread.join();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.exitCode(), 7u);
}

TEST(Thread, DestructorWaitsForTheWorker)
{
    // Declared before the worker so that it outlives it; the body writes to it through a
    // reference.
    std::atomic<bool> ended{false};
    class Worker : public Threads::Thread
    {
    public:
        explicit Worker(std::atomic<bool>& ended) : FEnded(ended) {}
        ~Worker() override
        {
            requestStop();
            join();
        }
        int execute() override
        {
            while (!isStopRequested())
                std::this_thread::sleep_for(1ms);
            // The delay after the stop request exposes a destructor that does not wait: the flag
            // would still be false when the block ends.
            std::this_thread::sleep_for(20ms);
            FEnded = true;
            return 0;
        }
        std::atomic<bool>& FEnded;
    };
    {
        Worker worker(ended);
        ASSERT_TRUE(worker.start());
    }
    EXPECT_TRUE(ended.load());
}

TEST(Thread, NamesTheSystemThread)
{
    // Linux keeps 15 bytes of a thread name. BlockReaderCacheThread is cut after the 15th.
    // ImageProducer has 13, so a two-byte character just fits and the X goes; after 14 bytes that
    // character would need a 16th and is left out whole.
    const struct { std::string name; std::string system; } cases[] = {
        {"ScanThread", "ScanThread"},
        {"BlockReaderCacheThread", "BlockReaderCach"},
        // 14 ASCII bytes and a two-byte character: the character is not split.
        {"ImageProducer\xC3\xA9X", "ImageProducer\xC3\xA9"},
        {"ImageProduceri\xC3\xA9", "ImageProduceri"},
    };
    for (const auto& c : cases) {
        GatedThread thread;
        thread.FNameInBody = c.name;
        ASSERT_TRUE(thread.start());
        thread.awaitBody();
        // The object keeps the full name; only the system's copy is shortened.
        EXPECT_EQ(thread.name(), c.name);
        EXPECT_EQ(Platform::threadName(thread.threadId()), c.system);
        thread.open();
        thread.join();
    }

    // Named by the owner before the start: only stored.
    GatedThread early;
    early.setName("Early");
    EXPECT_EQ(early.name(), "Early");
    ASSERT_TRUE(early.start());
    // ... and by the owner while it runs: the system thread takes it.
    early.setName("Renamed");
    EXPECT_EQ(Platform::threadName(early.threadId()), "Renamed");
    early.open();
}

TEST(Thread, PriorityLevelsBecomeNiceOffsets)
{
    GatedThread thread;
    ASSERT_TRUE(thread.start());
    const uint32_t id = thread.threadId();
    // On Linux the main thread's id equals the process id, so this reads the nice value of the
    // thread running the test.
    const int base = Platform::threadNice(Platform::processId()).value();
    ASSERT_EQ(Platform::threadNice(id).value(), base);

    thread.setPriority(5);
    EXPECT_EQ(Platform::threadNice(id).value(), base) << "level 5 changes nothing";

    // Higher levels first: a raise needs a privilege and may be refused, which keeps the
    // value; lowering the priority afterwards is always allowed.
    const struct { unsigned level; int offset; } cases[] = {
        {4, -2}, {3, -1}, {2, 0}, {1, 1}, {0, 15},
    };
    for (const auto& c : cases) {
        const int before = Platform::threadNice(id).value();
        thread.setPriority(c.level);
        // Offsets count from the starting value, not from the level set before, and the sum is
        // held to the nice range. With a base of 10, level 0 would give 25 and ends at 19.
        const int expected = std::clamp(base + c.offset, -20, 19);
        const int now = Platform::threadNice(id).value();
        if (c.offset < 0 && now == before)
            continue;  // refused without the privilege
        EXPECT_EQ(now, expected) << "level " << c.level;
    }
    EXPECT_EQ(Platform::threadNice(Platform::processId()).value(), base)
        << "only the worker's priority changes";
    thread.open();
    thread.join();
    thread.setPriority(2);  // not running: nothing to do, no crash
}

TEST(CriticalSection, TimedTryLockAndReentry)
{
    Threads::CriticalSection section;
    {
        Threads::Lock outer(section);
        Threads::Lock inner(&section);  // the holder may enter again
        // A third entry by the same thread. It needs an unlock of its own; the two Lock objects
        // give back theirs at the end of the block.
        EXPECT_TRUE(section.tryLock(0));
        section.unlock();
    }

    // held reports that the other thread owns the section, release tells it to let go. Without the
    // first, the attempts below could win the section before the holder has it.
    std::binary_semaphore held{0}, release{0};
    std::thread holder([&] {
        section.lock();
        held.release();
        release.acquire();
        section.unlock();
    });
    held.acquire();
    // Zero and negative time-outs still wait about a millisecond, hence the lower bound of
    // max(timeout, 1): 1 ms for 0 and -5, 20 ms for 20.
    for (int timeout : {0, -5, 20}) {
        const auto begin = Clock::now();
        EXPECT_FALSE(section.tryLock(timeout)) << timeout;
        const auto waited = Clock::now() - begin;
        EXPECT_GE(waited, std::chrono::milliseconds(std::max(timeout, 1))) << timeout;
    }

    // A waiter with a long time-out gets the section once the holder lets go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release.release();
    });
    EXPECT_TRUE(section.tryLock(5000));
    section.unlock();
    releaser.join();
    holder.join();
}

TEST(Semaphore, CountsWithinItsMaximum)
{
    // The arguments are the maximum first, then the initial count.
    Threads::Semaphore empty(32, 0);
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.maximumCount(), 32);
    const auto begin = Clock::now();
    EXPECT_FALSE(empty.tryWait(0));
    EXPECT_LT(Clock::now() - begin, 500ms) << "a zero wait does not block";
    EXPECT_FALSE(empty.tryWait(15));

    Threads::Semaphore two(2, 2);
    EXPECT_TRUE(two.tryWait(0));
    EXPECT_TRUE(two.wait());
    EXPECT_FALSE(two.tryWait(0));
    two.release();
    two.release();
    two.release();  // beyond the maximum: ignored
    EXPECT_TRUE(two.tryWait(0));
    EXPECT_TRUE(two.tryWait(0));
    EXPECT_FALSE(two.tryWait(0));
}

TEST(Semaphore, InvalidCountsNeverSucceed)
{
    // Valid counts need a maximum of at least 1 and an initial value from 0 to that maximum. Each
    // row breaks one of these, and even the wait without a time-out must then return false at
    // once, or the test would hang.
    const struct { int maximum, initial; } cases[] = {{0, 0}, {-1, 0}, {4, 5}, {4, -1}};
    for (const auto& c : cases) {
        Threads::Semaphore semaphore(c.maximum, c.initial);
        EXPECT_FALSE(semaphore.isValid());
        EXPECT_FALSE(semaphore.wait());
        EXPECT_FALSE(semaphore.tryWait(0));
        semaphore.release();
        EXPECT_FALSE(semaphore.tryWait(1));
    }
}

TEST(Semaphore, BoundedRingBetweenTwoThreads)
{
    // The event-queue pattern: a ring of 32 slots, free and filled semaphores and a lock.
    Threads::Semaphore freeSlots(32, 32), filledSlots(32, 0);
    Threads::CriticalSection lock;
    std::deque<int> ring;
    // With 32 slots the ring is filled over 150 times, so both sides get to wait for each other.
    constexpr int kItems = 5000;

    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) {
            // The free slot is awaited before the lock is taken. A producer waiting with the lock
            // held would keep the consumer from removing an item, and both would stand still.
            ASSERT_TRUE(freeSlots.wait());
            {
                Threads::Lock guard(lock);
                ASSERT_LT(ring.size(), 32u);
                ring.push_back(i);
            }
            // Released only after the item is in the ring, so a permit here means that front() has
            // something to return.
            filledSlots.release();
        }
    });
    int expected = 0;
    while (expected < kItems) {
        // A time-out only means that the producer is behind, so the loop tries again.
        if (!filledSlots.tryWait(50))
            continue;
        int value;
        {
            Threads::Lock guard(lock);
            value = ring.front();
            ring.pop_front();
        }
        freeSlots.release();
        ASSERT_EQ(value, expected++);
    }
    producer.join();
    EXPECT_FALSE(filledSlots.tryWait(0));
}

namespace
{

TEST(Platform, UsableProcessorCountFollowsTheAffinityMask)
{
    // Run on a thread of its own so the test's own affinity stays as it was.
    uint32_t whole = 0, restricted = 0;
    std::thread probe([&] {
        whole = Platform::usableProcessorCount();
        cpu_set_t one;
        CPU_ZERO(&one);
        // The processor the thread is running on is one its mask allows. If setting the mask
        // fails, restricted stays 0 and the last check reports it.
        CPU_SET(sched_getcpu(), &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0)
            restricted = Platform::usableProcessorCount();
    });
    // The join comes before the plain counters are read, so they need no atomics.
    probe.join();
    EXPECT_GE(whole, 1u);
    EXPECT_LE(whole, std::thread::hardware_concurrency());
    EXPECT_EQ(restricted, 1u);
}

}  // namespace
