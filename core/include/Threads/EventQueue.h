#pragma once
// A bounded ring of event pointers from worker threads to the GUI thread.

#include "Threads/CriticalSection.h"
#include "Threads/Lock.h"
#include "Threads/Semaphore.h"

#include <cstdint>
#include <memory>

namespace Threads
{

/// Carries pointers from producers (workers) to consumers (the GUI thread) in the order they
/// were pushed. A producer waits while all slots are full, which holds it back until the
/// consumer has caught up; the consumer takes with a zero wait from its timer. The ring does
/// not own what the pointers point to: producers create events, the consumer deletes them
/// after handling. Any number of threads may push and take at once.
template <class T>
class EventQueue
{
public:
    /// A ring of the given number of slots (at least 1).
    explicit EventQueue(uint32_t capacity)
        : FCapacity(capacity == 0 ? 1 : capacity),
          FSlots(std::make_unique<T*[]>(FCapacity)),
          FFree(static_cast<int>(FCapacity), static_cast<int>(FCapacity)),
          FFilled(static_cast<int>(FCapacity), 0)
    {
    }

    /// Takes and drops every entry still held, without deleting what they point to: an owner
    /// takes all entries before destroying its ring.
    ~EventQueue()
    {
        while (tryTake() != nullptr) {
        }
    }

    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    /// Appends an entry, waiting without a time limit for a free slot.
    void push(T* entry)
    {
        (void)FFree.wait();
        {
            Lock lock(FLock);
            FSlots[FWriteIndex] = entry;
            FWriteIndex = next(FWriteIndex);
        }
        FFilled.release();
    }

    /// The oldest entry, or null at once when the ring is empty.
    [[nodiscard]] T* tryTake() { return FFilled.tryWait(0) ? takeFilled() : nullptr; }

    /// The oldest entry, waiting at most the given milliseconds for one; null after the wait.
    [[nodiscard]] T* tryTake(int milliseconds)
    {
        return FFilled.tryWait(milliseconds) ? takeFilled() : nullptr;
    }

    /// The oldest entry, waiting without a time limit for one.
    [[nodiscard]] T* take()
    {
        (void)FFilled.wait();
        return takeFilled();
    }

    [[nodiscard]] uint32_t capacity() const { return FCapacity; }
    /// Slot indexes of the next take and the next push (for tests of the ring's order).
    [[nodiscard]] uint32_t readIndex() const
    {
        Lock lock(FLock);
        return FReadIndex;
    }
    [[nodiscard]] uint32_t writeIndex() const
    {
        Lock lock(FLock);
        return FWriteIndex;
    }

private:
    uint32_t next(uint32_t index) const { return index + 1 == FCapacity ? 0 : index + 1; }

    // Called after a filled-slot count was acquired, so the slot at the read index is filled.
    T* takeFilled()
    {
        T* entry = nullptr;
        {
            Lock lock(FLock);
            entry = FSlots[FReadIndex];
            FSlots[FReadIndex] = nullptr;
            FReadIndex = next(FReadIndex);
        }
        FFree.release();
        return entry;
    }

    const uint32_t FCapacity;
    std::unique_ptr<T*[]> FSlots;
    mutable CriticalSection FLock;
    Semaphore FFree;
    Semaphore FFilled;
    uint32_t FReadIndex = 0;
    uint32_t FWriteIndex = 0;
};

}  // namespace Threads
