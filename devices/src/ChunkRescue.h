#pragma once
// One pass over blocks of a chunk whose read failed: block by block, so that only the blocks
// that really cannot be read are lost, and on a failing card, where a failed read takes long,
// without trying every block of a bad area.

#include "DeviceUtils/ReadClock.h"
#include "ErrorCodes/EResult.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace Utils
{
class BlockReader;
}

namespace DeviceUtils
{

/// Works on blocks [firstBlock, firstBlock + blockCount) of the reader and their place in
/// buffer. After failures in a row it skips further and further ahead (as disk-rescue tools
/// do) and reads back from the first block that reads again, so a bad area costs about the
/// logarithm of its length in failed reads; the blocks it skipped stay untried. It stops when
/// told to stop or abort, and when the time its failed reads took is no longer allowed.
class ChunkRescue
{
public:
    enum EBlockState : uint8_t
    {
        bsUntried,
        bsRead,
        bsFailed,
    };
    using Duration = std::chrono::steady_clock::duration;
    /// Whether another block may be tried after failed reads that took this long in all.
    using Allowance = std::function<bool(Duration)>;

    /// clock: where the time of a read comes from (null: the steady clock). The blocks'
    /// results start as chunkResult, the failure of the read that brought the pass about.
    /// betweenReads, when set, runs after every read (the cache answers other readers there).
    ChunkRescue(Utils::BlockReader& reader, uint64_t firstBlock, uint32_t blockCount, uint32_t blockSize,
                uint8_t* buffer, ErrorCodes::EResult chunkResult, const std::atomic<bool>& stop,
                const std::atomic<bool>& abort, const ReadClock* clock, Allowance allowance,
                std::function<void()> betweenReads = {});

    uint32_t count() const { return uint32_t(FStates.size()); }
    EBlockState state(uint32_t b) const { return EBlockState(FStates[b]); }
    ErrorCodes::EResult result(uint32_t b) const { return FResults[b]; }
    /// The time the failed reads of this pass took.
    Duration failureTime() const { return FFailureTime; }

    /// Forward over blocks [from, to): after two failures in a row every further failure
    /// doubles the distance to the next try; a block that reads after a skip is followed by
    /// reading back. The range's last block gets one try of its own, since a bad area that
    /// ends inside the range leaves a readable tail that the skips may have passed over.
    /// Blocks tried before count as they went and are not read again. Answers the failures in
    /// a row at the range's end.
    uint32_t forward(uint32_t from, uint32_t to);
    /// For blocks right after a bad area: the last block first. When that fails, the blocks
    /// are taken as part of the area and nothing more is tried. When it reads, the rest in one
    /// read, which gets them all where the area ended before them; when that fails too, the
    /// area ends among them: reading back finds where, and when the first block reads too, the
    /// blocks in between get a forward pass.
    void fromTheEnd();
    /// For blocks an earlier pass passed over: the last block first. When that fails, the
    /// blocks are taken as bad to their end and nothing more is tried. When it reads, the rest
    /// in one read; when that fails, reading back finds where the bad blocks before the end
    /// stop, and a forward pass goes over what lies before them, so that readable stretches
    /// among them are found too.
    void reread();

private:
    /// The steps both passes begin with: the last block, then the rest in one read, then
    /// reading back from the end. Answers the blocks left before the one where reading back
    /// stopped (0 when nothing is left to try).
    uint32_t fromTheEndBack();
    bool mayTry() const;
    bool tryBlock(uint32_t b);
    /// Blocks [b, b + n) in one read; a failure leaves them untried.
    bool tryBlocks(uint32_t b, uint32_t n);
    /// Tries the untried blocks below `from` down to `down`, nearest first, until one fails.
    /// Answers the block where it stopped (the one that failed, or the last one it may not
    /// try), `down` when every block down to it read.
    uint32_t readBack(uint32_t from, uint32_t down);
    std::chrono::steady_clock::time_point now() const;

    Utils::BlockReader& FReader;
    const uint64_t FFirstBlock;
    const uint32_t FBlockSize;
    uint8_t* FBuffer;
    std::vector<uint8_t> FStates;
    std::vector<ErrorCodes::EResult> FResults;
    const std::atomic<bool>& FStop;
    const std::atomic<bool>& FAbort;
    const ReadClock* FClock;
    Allowance FAllowance;
    std::function<void()> FBetweenReads;
    Duration FFailureTime{0};
};

}  // namespace DeviceUtils
