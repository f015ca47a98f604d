/*
 * Keeps the unread blocks of a device as ordered runs [first, end) that never overlap, each either
 * lost or passed over; a block in no run was read or never recorded. The three public marking
 * calls go through mark(), which clears the range before it writes, and the queries rely on the
 * order this keeps. Time charged to blocks lives in a map of its own, which marking leaves alone.
 * Nothing here locks.
 */
#include "DeviceUtils/BadBlockMap.h"

#include <algorithm>
#include <iterator>

namespace DeviceUtils
{

// With [0, 100) passed over, marking [40, 60) lost shortens that run to [0, 40), adds [60, 100)
// and then stores [40, 60).
void BadBlockMap::mark(uint64_t first, uint64_t end, EMark kind)
{
    if (first >= end)
        return;
    // Cut the runs that reach into [first, end) at its edges, then drop what lies inside.
    auto it = FRuns.lower_bound(first);
    if (it != FRuns.begin()) {
        auto before = std::prev(it);
        if (before->second.FEnd > first) {
            const Run tail = before->second;
            before->second.FEnd = first;
            if (tail.FEnd > end)
                FRuns.emplace(end, Run{tail.FEnd, tail.FLost});
        }
    }
    for (it = FRuns.lower_bound(first); it != FRuns.end() && it->first < end;) {
        if (it->second.FEnd > end)
            FRuns.emplace(end, it->second);
        it = FRuns.erase(it);
    }
    // Read blocks have no run, so cutting the range out is all they need.
    if (kind == EMark::mRead)
        return;
    const bool lost = kind == EMark::mLost;
    uint64_t begin = first;
    uint64_t stop = end;
    // Join the neighbours of the same kind that touch the range.
    it = FRuns.lower_bound(first);
    if (it != FRuns.begin()) {
        auto before = std::prev(it);
        if (before->second.FEnd == first && before->second.FLost == lost) {
            begin = before->first;
            FRuns.erase(before);
        }
    }
    // After the cut, a run touching the range on this side can only start exactly at end.
    it = FRuns.find(end);
    if (it != FRuns.end() && it->second.FLost == lost) {
        stop = it->second.FEnd;
        FRuns.erase(it);
    }
    FRuns[begin] = Run{stop, lost};
}

void BadBlockMap::markRead(uint64_t first, uint64_t end)
{
    mark(first, end, EMark::mRead);
}

void BadBlockMap::markPassedOver(uint64_t first, uint64_t end)
{
    mark(first, end, EMark::mPassedOver);
}

std::vector<UnreadBlockRun> BadBlockMap::markLost(uint64_t first, uint64_t end)
{
    // What was not lost before: the range minus its lost runs.
    std::vector<UnreadBlockRun> fresh;
    // This must come before mark(), which would merge old and new losses. With [10, 20) lost,
    // markLost(5, 25) returns 5 blocks from 5 and 5 from 20.
    uint64_t at = first;
    for (const UnreadBlockRun& run : runs(first, end)) {
        if (!run.FLost)
            continue;
        if (run.FFirstBlock > at)
            fresh.push_back({at, uint32_t(run.FFirstBlock - at), true});
        at = run.FFirstBlock + run.FBlockCount;
    }
    if (at < end)
        fresh.push_back({at, uint32_t(end - at), true});
    mark(first, end, EMark::mLost);
    return fresh;
}

std::vector<UnreadBlockRun> BadBlockMap::runs(uint64_t first, uint64_t end) const
{
    std::vector<UnreadBlockRun> found;
    if (first >= end)
        return found;
    // The run before first may reach into the range; if it ends earlier, begin < stop below drops
    // it.
    auto it = FRuns.upper_bound(first);
    if (it != FRuns.begin())
        --it;
    for (; it != FRuns.end() && it->first < end; ++it) {
        const uint64_t begin = std::max(it->first, first);
        const uint64_t stop = std::min(it->second.FEnd, end);
        if (begin < stop)
            found.push_back({begin, uint32_t(stop - begin), it->second.FLost});
    }
    return found;
}

std::pair<uint64_t, uint64_t> BadBlockMap::areaAround(uint64_t block) const
{
    auto it = FRuns.upper_bound(block);
    if (it == FRuns.begin())
        return {block, block};
    --it;
    if (it->second.FEnd <= block)
        return {block, block};
    // Touching runs of different kinds stay separate in the map but form one area: lost [10, 12)
    // and passed over [12, 20) give {10, 20} for block 15.
    auto first = it;
    while (first != FRuns.begin() && std::prev(first)->second.FEnd == first->first)
        --first;
    auto last = it;
    for (auto next = std::next(last); next != FRuns.end() && next->first == last->second.FEnd; ++next)
        last = next;
    return {first->first, last->second.FEnd};
}

void BadBlockMap::charge(uint64_t block, Duration time)
{
    FCharged[block] += time;
}

BadBlockMap::Duration BadBlockMap::charged(uint64_t first, uint64_t end) const
{
    // Time counts whole at the block it was charged to, not spread over a run.
    Duration total{0};
    for (auto it = FCharged.lower_bound(first); it != FCharged.end() && it->first < end; ++it)
        total += it->second;
    return total;
}

}  // namespace DeviceUtils
