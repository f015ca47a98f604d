// Several producers and consumers through one small ring; built also under ThreadSanitizer.

#include "Threads/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

TEST(EventQueueStress, ThreeProducersTwoConsumersDeliverEveryEntryOnceInProducerOrder)
{
    constexpr int kProducers = 3;
    constexpr int kConsumers = 2;
    constexpr int kPerProducer = 20000;
    struct Event
    {
        int FProducer;
        int FSequence;
    };
    // Sized up front and never resized, because the ring carries pointers into these vectors.
    std::vector<std::vector<Event>> events(kProducers, std::vector<Event>(kPerProducer));
    Threads::EventQueue<Event> ring(8);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                events[p][i] = Event{p, i};
                ring.push(&events[p][i]);
            }
        });

    std::atomic<int> taken{0};
    std::vector<std::vector<int>> seen(kConsumers, std::vector<int>(kProducers * kPerProducer));
    std::vector<bool> ordered(kConsumers, true);
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&, c] {
            std::vector<int> last(kProducers, -1);
            // The count is shared, so a consumer stops once both together have taken all 60,000
            // events. An empty take only leads back to this check.
            while (taken.load() < kProducers * kPerProducer) {
                Event* event = ring.tryTake(1);
                if (event == nullptr)
                    continue;
                taken.fetch_add(1);
                // A consumer sees just part of each producer's events, so gaps are fine; only a
                // repeat or a step back breaks the order.
                if (event->FSequence <= last[event->FProducer])
                    ordered[c] = false;
                last[event->FProducer] = event->FSequence;
                // Each event has its own slot: producer 2, sequence 5 lands at 2 * 20000 + 5 =
                // 40005.
                ++seen[c][event->FProducer * kPerProducer + event->FSequence];
            }
        });
    for (auto& t : producers)
        t.join();
    for (auto& t : consumers)
        t.join();

    for (int c = 0; c < kConsumers; ++c)
        EXPECT_TRUE(ordered[c]) << "consumer " << c;
    int wrong = 0;
    // A sum of 0 is a lost event, 2 or more a duplicate. The tables are read without locks because
    // both consumers have been joined.
    for (int k = 0; k < kProducers * kPerProducer; ++k)
        wrong += (seen[0][k] + seen[1][k]) != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ring.tryTake(), nullptr);
}

}  // namespace
