#include "Utils/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

TEST(LockFreeQueue, PopOnEmptyQueueFailsAndLeavesOutputAlone)
{
    Utils::LockFreeQueue<int> queue(4);
    int out = 42;
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, 42);

    // Emptied again after use: still empty, still untouched.
    EXPECT_TRUE(queue.push(7));
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out, 7);
    out = 42;
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, 42);
}

TEST(LockFreeQueue, KeepsOrderBeyondCapacityHintAndAcrossReuse)
{
    // A hint of 2 forces growth into further segments; the later rounds run on recycled
    // nodes, alternating between a full drain and interleaved push/pop.
    Utils::LockFreeQueue<uint64_t> queue(2);
    uint64_t next = 0, expected = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 1000; ++i)
            queue.push(next++);
        for (int i = 0; i < 500; ++i) {
            queue.push(next++);
            uint64_t out = 0;
            ASSERT_TRUE(queue.pop(out));
            ASSERT_EQ(out, expected++);
        }
        uint64_t out = 0;
        while (queue.pop(out))
            ASSERT_EQ(out, expected++);
        ASSERT_EQ(expected, next);
    }
}

struct Wide
{
    uint64_t FA;
    uint32_t FB;
    char FText[37];
};

TEST(LockFreeQueue, CopiesElementsLargerThanOneWord)
{
    static_assert(sizeof(Wide) > 48);
    Utils::LockFreeQueue<Wide> queue;
    for (uint32_t i = 0; i < 300; ++i) {
        Wide w{};
        w.FA = 0x0123456789ABCDEFull + i;
        w.FB = i;
        std::snprintf(w.FText, sizeof w.FText, "element %u", i);
        queue.push(w);
    }
    for (uint32_t i = 0; i < 300; ++i) {
        Wide w{};
        ASSERT_TRUE(queue.pop(w));
        EXPECT_EQ(w.FA, 0x0123456789ABCDEFull + i);
        EXPECT_EQ(w.FB, i);
        EXPECT_EQ(std::string(w.FText), "element " + std::to_string(i));
    }
}

TEST(LockFreeQueue, DestroyedWhileHoldingElements)
{
    // Nodes still queued, idle ones and grown segments are all freed (the sanitizer build
    // checks for leaks).
    auto queue = std::make_unique<Utils::LockFreeQueue<void*>>(1);
    std::vector<int> items(100);
    for (auto& item : items)
        queue->push(&item);
    void* out = nullptr;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(queue->pop(out));
    EXPECT_EQ(out, &items[9]);
    queue.reset();
}

}  // namespace

namespace
{

TEST(LockFreeQueue, TryPushStaysWithinTheNodeBudget)
{
    // A hint of 100 is a budget of 101 nodes, one of which is the dummy: 100 elements fit.
    Utils::LockFreeQueue<int> queue(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(queue.tryPush(i)) << i;
    EXPECT_FALSE(queue.tryPush(100));

    // One pop recycles one node, so exactly one more fits.
    int out = -1;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(queue.tryPush(100));
    EXPECT_FALSE(queue.tryPush(101));

    // Raising the budget (across the first segment's end) makes room for that many more.
    queue.addFreeNodes(40);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(queue.tryPush(200 + i)) << i;
    EXPECT_FALSE(queue.tryPush(300));

    // The unbounded push still succeeds; its node is recycled for later bounded pushes.
    EXPECT_TRUE(queue.push(400));
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out, 1);
    ASSERT_TRUE(queue.pop(out));
    EXPECT_TRUE(queue.tryPush(401));
    EXPECT_TRUE(queue.tryPush(402));
    EXPECT_FALSE(queue.tryPush(403));

    // Order is kept across both kinds of push.
    std::vector<int> rest;
    while (queue.pop(out))
        rest.push_back(out);
    ASSERT_EQ(rest.size(), 97u + 1 + 40 + 1 + 2);
    EXPECT_EQ(rest.front(), 3);
    EXPECT_EQ(rest[rest.size() - 3], 400);
    EXPECT_EQ(rest.back(), 402);
}

}  // namespace
