#pragma once
// An in-memory block reader for the cache tests: every byte is a fixed function of its offset,
// chosen blocks fail, every call is logged, and reads can be held back until a test lets them go.

#include "DeviceUtils/ReadClock.h"
#include "Utils/BlockReader.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace KxTest
{

/// A failing read can take long, as on a dying card (setFailureDelay): waited for, or, with
/// simulate set, added to the reader's clock, which the block cache reads (ReadClock), so that
/// a test of failures of a second each runs in a moment.
class FakeBlockReader : public Utils::BlockReader, public DeviceUtils::ReadClock
{
public:
    struct Read
    {
        uint64_t FFirst;
        uint32_t FCount;
        bool operator==(const Read&) const = default;
    };

    FakeBlockReader(uint32_t blockSize, uint64_t blockCount)
        : FBlockSize(blockSize), FBlockCount(blockCount)
    {
    }

    /// The byte the device holds at an offset.
    static uint8_t byteAt(uint64_t offset)
    {
        return uint8_t((offset * 0x9E3779B97F4A7C15ull) >> 56) ^ uint8_t(offset);
    }

    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint32_t getOptimalBlockCount() const override { return 128; }

    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        std::unique_lock<std::mutex> lock(FMutex);
        if (first > FBlockCount || count > FBlockCount - first)
            return ErrorCodes::resOutOfBounds;
        size_t sequence = FReads.size();
        FReads.push_back({first, count});
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return sequence < FHoldFrom; });
        auto* out = static_cast<uint8_t*>(buffer);
        auto bad = FBadBlocks.lower_bound(first);
        if (bad != FBadBlocks.end() && bad->first < first + count) {
            // A failed transfer leaves the buffer in no particular state.
            std::memset(out, 0xEE, size_t(count) * FBlockSize);
            const ErrorCodes::EResult result = bad->second;
            const std::chrono::milliseconds delay = FFailureDelay;
            if (FSimulated) {
                FClockAdvance += delay;
                return result;
            }
            lock.unlock();
            std::this_thread::sleep_for(delay);
            return result;
        }
        lock.unlock();
        uint64_t offset = first * FBlockSize;
        for (size_t i = 0; i < size_t(count) * FBlockSize; ++i)
            out[i] = byteAt(offset + i);
        return ErrorCodes::resOK;
    }

    void setBadBlock(uint64_t block, ErrorCodes::EResult result = ErrorCodes::resIOError)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FBadBlocks[block] = result;
    }

    /// Blocks [first, end) fail, with resIOError.
    void setBadBlocks(uint64_t first, uint64_t end)
    {
        for (uint64_t block = first; block < end; ++block)
            setBadBlock(block);
    }

    void clearBadBlocks()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FBadBlocks.clear();
    }

    /// How long a failing read takes, as on a dying card; simulated: on the reader's clock.
    void setFailureDelay(std::chrono::milliseconds delay, bool simulate = false)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FFailureDelay = delay;
        FSimulated = simulate;
    }

    std::chrono::steady_clock::time_point readClockNow() const override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return std::chrono::steady_clock::now() + FClockAdvance;
    }

    /// Time the reader's clock gained from simulated failures.
    std::chrono::milliseconds simulatedTime() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FClockAdvance;
    }

    /// Reads that failed so far.
    size_t failedReads() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        size_t failed = 0;
        for (const Read& read : FReads) {
            auto bad = FBadBlocks.lower_bound(read.FFirst);
            failed += bad != FBadBlocks.end() && bad->first < read.FFirst + read.FCount;
        }
        return failed;
    }

    std::vector<Read> reads() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReads;
    }

    /// Reads wait (after being logged) until releaseReads.
    void holdReads() { holdReadsFrom(0); }

    /// The reads numbered from `sequence` on (0 = the first read ever logged) wait; earlier
    /// ones that wait go on.
    void holdReadsFrom(size_t sequence)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FHoldFrom = sequence;
        FChanged.notify_all();
    }

    void releaseReads() { holdReadsFrom(SIZE_MAX); }

    /// Waits until at least count reads were logged; false after the time-out.
    bool waitForReads(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(FMutex);
        return FChanged.wait_for(lock, timeout, [&] { return FReads.size() >= count; });
    }

private:
    const uint32_t FBlockSize;
    const uint64_t FBlockCount;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<Read> FReads;
    std::map<uint64_t, ErrorCodes::EResult> FBadBlocks;
    std::chrono::milliseconds FFailureDelay{0};
    bool FSimulated = false;
    std::chrono::milliseconds FClockAdvance{0};
    size_t FHoldFrom = SIZE_MAX;
};

}  // namespace KxTest
