// Many threads through one queue; built also under ThreadSanitizer (label "concurrency").

#include "Utils/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{

// An item carries its producer in the top bits and that producer's sequence number below.
constexpr int kProducerShift = 40;

TEST(LockFreeQueueStress, FourProducersTwoConsumersDeliverEachItemOnceInProducerOrder)
{
    constexpr int kProducers = 4;
    constexpr int kConsumers = 2;
    constexpr uint64_t kItems = 1000000;

    Utils::LockFreeQueue<uint64_t> queue(128);
    std::atomic<int> producersLeft{kProducers};
    std::atomic<bool> go{false};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            while (!go.load())
                std::this_thread::yield();
            for (uint64_t i = 0; i < kItems; ++i)
                queue.push((uint64_t(p) << kProducerShift) | i);
            producersLeft.fetch_sub(1);
        });

    // Each consumer checks that it sees every producer's items in increasing order and
    // marks what it got; the marks are merged after the threads end.
    std::vector<std::vector<uint8_t>> seen(kConsumers, std::vector<uint8_t>(kProducers * kItems));
    std::vector<bool> orderKept(kConsumers, true);
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&, c] {
            std::vector<int64_t> last(kProducers, -1);
            while (!go.load())
                std::this_thread::yield();
            auto take = [&](uint64_t item) {
                int p = int(item >> kProducerShift);
                int64_t i = int64_t(item & ((uint64_t(1) << kProducerShift) - 1));
                if (p >= kProducers || i >= int64_t(kItems) || i <= last[p]) {
                    orderKept[c] = false;
                    return;
                }
                last[p] = i;
                ++seen[c][size_t(p) * kItems + size_t(i)];
            };
            for (;;) {
                uint64_t item = 0;
                if (queue.pop(item)) {
                    take(item);
                } else if (producersLeft.load() == 0) {
                    // Every push has completed: what is still queued is the rest.
                    if (!queue.pop(item))
                        break;
                    take(item);
                }
            }
        });

    go.store(true);
    for (auto& t : producers)
        t.join();
    for (auto& t : consumers)
        t.join();

    for (int c = 0; c < kConsumers; ++c)
        EXPECT_TRUE(orderKept[c]) << "consumer " << c << " saw a producer's items out of order";
    uint64_t missing = 0, duplicated = 0;
    for (size_t k = 0; k < size_t(kProducers) * kItems; ++k) {
        int count = 0;
        for (int c = 0; c < kConsumers; ++c)
            count += seen[c][k];
        missing += count == 0;
        duplicated += count > 1;
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(duplicated, 0u);
}

}  // namespace
