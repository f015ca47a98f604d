/*
 * Exercises a bounded ring that hands pointers from a producer to a consumer in the order they
 * were pushed. A push waits while the ring is full, take waits for an entry, and tryTake answers
 * null when there is none. The ring stores addresses and never owns the objects, so the tests
 * compare pointers and keep the values alive themselves.
 */
#include "Threads/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

TEST(EventQueue, TakeWithZeroWaitOnAnEmptyRingAnswersNothingAtOnce)
{
    Threads::EventQueue<int> ring(32);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ring.tryTake(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s) << "a zero wait does not block";
}

TEST(EventQueue, InterleavedPushesAndTakesKeepOrderAndWrapTheIndexes)
{
    Threads::EventQueue<int> ring(32);
    std::vector<int> values(40);
    std::vector<int*> out;
    // Bursts of different lengths so the ring wraps while partly filled.
    size_t pushed = 0;
    // The bursts add up to the 40 values, and each stays below the capacity of 32. This thread is
    // also the consumer, so a longer burst would wait forever in push.
    for (size_t burst : {5, 20, 1, 14})
    {
        for (size_t i = 0; i < burst; ++i)
            ring.push(&values[pushed++]);
        while (int* taken = ring.tryTake())
            out.push_back(taken);
    }
    ASSERT_EQ(out.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(out[i], &values[i]) << i;
    // 40 entries passed through 32 slots, and 40 - 32 = 8. Both indexes agree because the ring is
    // empty again.
    EXPECT_EQ(ring.readIndex(), 8u);
    EXPECT_EQ(ring.writeIndex(), 8u);
}

// The producer is held at a full ring until the consumer takes one entry, for the sizes the
// system uses (32 for scan and save events, 64 for image responses).
class EventQueueFull : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(EventQueueFull, PushIntoAFullRingWaitsUntilAnEntryIsTaken)
{
    const uint32_t capacity = GetParam();
    Threads::EventQueue<int> ring(capacity);
    std::vector<int> values(capacity + 1);
    for (uint32_t i = 0; i < capacity; ++i)
        ring.push(&values[i]);

    std::atomic<bool> done{false};
    std::thread producer([&] {
        ring.push(&values[capacity]);
        done = true;
    });
    // Gives the producer time to reach the full ring. If it starts late the check below still
    // holds, so a slow machine can't cause a false failure.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(done.load()) << "push into a full ring returned";
    EXPECT_EQ(ring.tryTake(), &values[0]);
    producer.join();
    EXPECT_TRUE(done.load());
    // Ends at capacity inclusive: the push that had to wait comes last, behind the older entries.
    for (uint32_t i = 1; i <= capacity; ++i)
        EXPECT_EQ(ring.tryTake(), &values[i]);
    EXPECT_EQ(ring.tryTake(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EventQueueFull, ::testing::Values(32u, 64u));

TEST(EventQueue, WaitingTakeReturnsWhatAnotherThreadPushes)
{
    Threads::EventQueue<int> ring(4);
    int value = 7;
    std::thread producer([&] {
        // The delay lets take begin on an empty ring, so that it really has to wait.
        std::this_thread::sleep_for(20ms);
        ring.push(&value);
    });
    EXPECT_EQ(ring.take(), &value);
    producer.join();
    EXPECT_EQ(ring.tryTake(10), nullptr);
}

struct Counted
{
    ~Counted() { ++destroyed; }
    static inline int destroyed = 0;
};

TEST(EventQueue, DestroyingARingWithEntriesLeavesThemToTheirOwner)
{
    auto a = std::make_unique<Counted>();
    auto b = std::make_unique<Counted>();
    {
        Threads::EventQueue<Counted> ring(2);
        ring.push(a.get());
        ring.push(b.get());
    }
    // Checked while a and b still hold their objects, so any count above 0 would come from the
    // ring.
    EXPECT_EQ(Counted::destroyed, 0);
}

}  // namespace
