#pragma once
// What the FAT12/16/32 and the exFAT table copies share when a scanner uses them: where a
// copy starts, and how a chain is followed and judged against a length. The formats differ
// only in how an entry is read and which values end a chain.

#include "FileSystems/Analyzer.h"
#include "FileSystems/FATTable.h"
#include "FileSystems/FileSystemInfo.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace FileSystems::Detail
{

/// The first 512-byte sector of FAT copy copyIndex into first; false (first untouched) when
/// the hostile geometry puts it beyond 2^64 sectors.
[[nodiscard]] inline bool fatCopyFirstSector(const FileSystemInfo& info, uint32_t copyIndex, uint64_t& first)
{
    uint64_t sector = 0;
    if (__builtin_mul_overflow(uint64_t(copyIndex), info.LengthOfFAT / SectorBytes64, &sector) ||
        __builtin_add_overflow(sector, info.OffsetOfFirstFAT / SectorBytes64, &sector))
        return false;
    first = sector;
    return true;
}

/// Follows the chain from first into clusters (cleared first) and judges it against
/// byteLength, for a volume of blockCount clusters of blockSize bytes. nextCluster(c) gives
/// the entry of c (0 when unknown); isEnd(v) tells an end-of-chain value. Any other value
/// below 2 or not below blockCount + 2 is a bad link. A free entry right after the first
/// cluster continues with the free clusters after it up to the clusters the length needs
/// (the way a deleted file's chain is often left). Every cluster appears at most once (seen
/// is scratch), so the walk ends within blockCount steps; at most maxClusters are taken, a
/// longer chain is cut there as a bad link.
template <class NextCluster, class IsEnd>
void followClusterChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t byteLength,
                        uint64_t blockCount, uint32_t blockSize, uint64_t maxClusters,
                        NextCluster&& nextCluster, IsEnd&& isEnd, std::unordered_set<uint32_t>& seen,
                        EChainStatus& status, EChainLength& lengthStatus)
{
    clusters.clear();
    const uint64_t clusterBytes = std::max<uint64_t>(blockSize, 1);
    const uint64_t expected = byteLength / clusterBytes + (byteLength % clusterBytes != 0);
    const uint64_t limit = blockCount + 2;

    if (first < 2 || first >= limit || maxClusters == 0) {
        status = csBadLink;
        lengthStatus = clShort;
        return;
    }

    seen.clear();
    uint32_t c = first;
    for (;;) {
        if (clusters.size() >= maxClusters) {
            status = csBadLink;
            break;
        }
        if (!seen.insert(c).second) {
            status = csLoop;
            break;
        }
        clusters.push_back(c);
        c = nextCluster(c);
        if (isEnd(c)) {
            status = csEndOfChain;
            break;
        }
        if (c == 0) {
            if (clusters.size() == 1) {
                // A freed chain, or clusters that follow one another without FAT entries:
                // the free run after the first cluster, as far as the length needs it.
                status = csFreeAfterFirst;
                for (uint64_t next = uint64_t(first) + 1;
                     next < limit && clusters.size() < expected + 1 && clusters.size() < maxClusters &&
                     nextCluster(uint32_t(next)) == 0;
                     ++next)
                    clusters.push_back(uint32_t(next));
            } else {
                status = csFreeLater;
            }
            break;
        }
        if (c < 2 || c >= limit) {
            status = csBadLink;
            break;
        }
    }
    seen.clear();

    const uint64_t n = clusters.size();
    lengthStatus = n == expected ? clExact : n < expected ? clShort : clLong;
}

}  // namespace FileSystems::Detail
