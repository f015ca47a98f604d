/*
 * Reads a chunk's blocks into the caller's buffer in small reads, keeping a state and a result for
 * each block. Both fromTheEnd and reread begin at the last block and work back, then may go
 * forward from the start over what is left, skipping further as failures follow one another.
 * Before each read mayTry checks the stop flags and the time lost to failures, so a pass can end
 * with blocks still untried.
 */
#include "ChunkRescue.h"

#include "Utils/BlockReader.h"

#include <algorithm>

namespace DeviceUtils
{

ChunkRescue::ChunkRescue(Utils::BlockReader& reader, uint64_t firstBlock, uint32_t blockCount, uint32_t blockSize,
                         uint8_t* buffer, ErrorCodes::EResult chunkResult, const std::atomic<bool>& stop,
                         const std::atomic<bool>& abort, const ReadClock* clock, Allowance allowance,
                         std::function<void()> betweenReads)
    : FReader(reader), FFirstBlock(firstBlock), FBlockSize(blockSize), FBuffer(buffer),
      FStates(blockCount, bsUntried), FResults(blockCount, chunkResult), FStop(stop), FAbort(abort), FClock(clock),
      FAllowance(std::move(allowance)), FBetweenReads(std::move(betweenReads))
{
}

std::chrono::steady_clock::time_point ChunkRescue::now() const
{
    return FClock ? FClock->readClockNow() : std::chrono::steady_clock::now();
}

bool ChunkRescue::mayTry() const
{
    return !FStop.load() && !FAbort.load() && FAllowance(FFailureTime);
}

bool ChunkRescue::tryBlock(uint32_t b)
{
    const auto start = now();
    const ErrorCodes::EResult result = FReader.readBlocks(FFirstBlock + b, 1, FBuffer + size_t(b) * FBlockSize);
    if (result == ErrorCodes::resOK) {
        FStates[b] = bsRead;
    } else {
        FStates[b] = bsFailed;
        FResults[b] = result;
        // Time is charged for failed reads only; a clock that steps back counts as 0.
        FFailureTime += std::max(now() - start, Duration(0));
    }
    if (FBetweenReads)
        FBetweenReads();
    return result == ErrorCodes::resOK;
}

// Returns the end of what is left to try. From 8 down to 0, if 7 and 6 read and 5 fails, the
// result is 5; if the allowance ends before 5, it is 6.
uint32_t ChunkRescue::readBack(uint32_t from, uint32_t down)
{
    for (uint32_t b = from; b-- > down;) {
        if (FStates[b] != bsUntried || !mayTry())
            return b + 1;
        if (!tryBlock(b))
            return b;
    }
    return down;
}

uint32_t ChunkRescue::forward(uint32_t from, uint32_t to)
{
    uint32_t streak = 0;
    uint32_t next = from;
    uint32_t afterLastTried = from;
    while (next < to && mayTry()) {
        const uint32_t b = next;
        // A block tried before counts as it went, without a second read.
        if (FStates[b] == bsRead || (FStates[b] == bsUntried && tryBlock(b))) {
            (void)readBack(b, afterLastTried);
            streak = 0;
            next = b + 1;
        } else {
            ++streak;
            // Failures in a row from block 0 lead to tries at 0, 1, 3, 7 and 15. If 7 reads
            // instead, readBack goes on to 6, 5 and 4.
            const uint64_t skip = streak < 2 ? 1 : uint64_t(1) << std::min<uint32_t>(streak - 1, 31);
            next = uint32_t(std::min<uint64_t>(uint64_t(b) + skip, to));
        }
        afterLastTried = b + 1;
    }
    // A skip can jump over the last block: with to at 12, a third failure in a row at 7 ends the
    // loop. Needs to > 0.
    const uint32_t last = to - 1;
    if (FStates[last] == bsUntried && mayTry() && tryBlock(last)) {
        (void)readBack(last, afterLastTried);
        streak = 0;
    }
    return FStates[last] == bsRead ? 0 : std::max<uint32_t>(streak, 1);
}

bool ChunkRescue::tryBlocks(uint32_t b, uint32_t n)
{
    const auto start = now();
    const ErrorCodes::EResult result = FReader.readBlocks(FFirstBlock + b, n, FBuffer + size_t(b) * FBlockSize);
    // A failure doesn't tell which block caused it, so the states stay as they were and readBack
    // can still take the blocks singly.
    if (result == ErrorCodes::resOK)
        std::fill(FStates.begin() + b, FStates.begin() + b + n, uint8_t(bsRead));
    else
        FFailureTime += std::max(now() - start, Duration(0));
    if (FBetweenReads)
        FBetweenReads();
    return result == ErrorCodes::resOK;
}

// A result of 0 ends the pass, whether all blocks were read or the last one wasn't.
uint32_t ChunkRescue::fromTheEndBack()
{
    const uint32_t last = count() - 1;
    if (!mayTry() || !tryBlock(last))
        return 0;
    // Where the area ended before these blocks, one read gets them all.
    if (last == 0 || (mayTry() && tryBlocks(0, last)))
        return 0;
    return readBack(last, 0);
}

void ChunkRescue::fromTheEnd()
{
    const uint32_t stopped = fromTheEndBack();
    // Goes forward only if block 0 reads; reread does so either way.
    if (stopped > 1 && FStates[0] == bsUntried && mayTry() && tryBlock(0))
        (void)forward(1, stopped);
}

void ChunkRescue::reread()
{
    const uint32_t stopped = fromTheEndBack();
    if (stopped > 0)
        (void)forward(0, stopped);
}

}  // namespace DeviceUtils
