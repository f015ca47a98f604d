#pragma once
// What the block reader cache knows of the blocks it could not read, for the whole device and
// for as long as the cache lives: a chunk evicted and read again does not try them again, and
// the time spent reading them again is counted per bad area.

#include "DeviceUtils/UnreadBlockRun.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace DeviceUtils
{

/// Blocks are bad (not read) in one of two ways: lost, never to be read in this scan (they
/// failed when read, or their area's time for reading again is spent), or passed over by a
/// first pass through a bad area and still to be tried when a reader needs them. A bad area
/// is a run of adjacent bad blocks of either kind. Not thread-safe: the cache's worker alone
/// uses it.
class BadBlockMap
{
public:
    using Duration = std::chrono::steady_clock::duration;

    /// Blocks [first, end) were read: they are no longer bad.
    void markRead(uint64_t first, uint64_t end);
    void markPassedOver(uint64_t first, uint64_t end);
    /// Answers the runs of blocks of [first, end) that were not lost before, in block order.
    std::vector<UnreadBlockRun> markLost(uint64_t first, uint64_t end);

    /// The bad runs inside [first, end), in block order, each cut to the range; adjacent
    /// runs differ in kind.
    std::vector<UnreadBlockRun> runs(uint64_t first, uint64_t end) const;
    /// The first block and the end of the bad area that holds the block; an empty range at
    /// the block when it is not bad.
    std::pair<uint64_t, uint64_t> areaAround(uint64_t block) const;

    /// Adds the time that failed reads of blocks in the area of `block` took.
    void charge(uint64_t block, Duration time);
    /// The time charged to blocks in [first, end).
    Duration charged(uint64_t first, uint64_t end) const;

private:
    struct Run
    {
        uint64_t FEnd;
        bool FLost;
    };
    enum class EMark
    {
        mRead,
        mPassedOver,
        mLost,
    };
    void mark(uint64_t first, uint64_t end, EMark mark);

    std::map<uint64_t, Run> FRuns;  ///< by first block; disjoint, and no two of a kind touch
    std::map<uint64_t, Duration> FCharged;  ///< time charged, by the block it was charged to
};

}  // namespace DeviceUtils
