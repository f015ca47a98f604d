#pragma once
// The chain check shared by the FAT12, FAT16 and FAT32 tables (see FileSystems/FATTables.h).

#include <cstdint>
#include <vector>

namespace FileSystems::Detail
{

/// Follows the chains of a table of count entries. entryAt(i) gives entry i; isEnd(v) tells an
/// end-of-chain value. The check ends once maxChains chains are recorded. Every cluster is
/// followed at most once, so the work is bounded by count.
template <class EntryAt, class IsEnd>
void evaluateChains(uint64_t count, EntryAt&& entryAt, IsEnd&& isEnd, uint32_t& wellFormed,
                    uint32_t& faults, uint64_t maxChains = UINT64_MAX)
{
    wellFormed = 0;
    faults = 0;
    if (count <= 2)
        return;
    std::vector<bool> visited(count);
    std::vector<bool> head(count);  // first clusters of the chains recorded so far
    uint64_t chains = 0;
    for (uint64_t i = 2; i < count; ++i) {
        if (visited[i])
            continue;
        uint64_t v = entryAt(i);
        if (v == 0)
            continue;
        if (v == 1) {
            ++faults;
            continue;
        }
        for (;;) {
            if (v < count && head[v]) {
                // Runs into the first cluster of an earlier chain: the two become one chain,
                // recorded under this head.
                head[v] = false;
                head[i] = true;
                break;
            }
            if (isEnd(v)) {
                ++wellFormed;
            } else if (v < 2 || v >= count || visited[v]) {
                ++faults;
            } else {
                visited[v] = true;
                v = entryAt(v);
                continue;
            }
            head[i] = true;
            ++chains;
            break;
        }
        if (chains >= maxChains)
            return;
    }
}

}  // namespace FileSystems::Detail
