#pragma once
// The runs of free clusters of a FAT or exFAT volume, read once from its table or allocation
// bitmap, so that gathering a deleted file from the free clusters after its first one jumps
// over the used clusters in between instead of stepping through them one by one: a nearly
// full volume with many large deleted files would otherwise cost entries x clusters.
//
// The index holds at most MaxRuns runs (8 bytes each); on a volume more fragmented than that
// it covers the clusters up to coveredEnd() only, and a walk stops there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FileSystems::Detail
{

class FreeClusterRuns
{
public:
    static constexpr std::size_t MaxRuns = std::size_t(1) << 22;

    struct Run
    {
        uint32_t FBegin;
        uint32_t FEnd;  ///< one past the last free cluster
    };

    bool isBuilt() const { return FBuilt; }

    /// Reads clusters 2 .. clusterLimit - 1 in order through isFree(cluster).
    template <class IsFree>
    void build(uint64_t clusterLimit, IsFree&& isFree)
    {
        FRuns.clear();
        FBuilt = true;
        // No cluster number reaches 2^32 - 1, so every run's end fits 32 bits.
        const uint64_t limit = std::min<uint64_t>(clusterLimit, UINT32_MAX);
        FCoveredEnd = limit;
        uint64_t cluster = 2;
        while (cluster < limit) {
            if (!isFree(uint32_t(cluster))) {
                ++cluster;
                continue;
            }
            if (FRuns.size() == MaxRuns) {
                FCoveredEnd = cluster;
                break;
            }
            const uint64_t begin = cluster;
            while (cluster < limit && isFree(uint32_t(cluster)))
                ++cluster;
            FRuns.push_back({uint32_t(begin), uint32_t(cluster)});
        }
    }

    /// Calls take(begin, end) for the free clusters from cluster first on, run by run in
    /// ascending order (the first run clipped to begin at first), while take answers true.
    /// A first cluster that is not free starts a run of its own of one cluster.
    template <class Take>
    void forEachFrom(uint32_t first, Take&& take) const
    {
        if (first >= FCoveredEnd)
            return;
        auto run = std::upper_bound(FRuns.begin(), FRuns.end(), first,
                                    [](uint32_t cluster, const Run& r) { return cluster < r.FBegin; });
        if (run != FRuns.begin() && first < std::prev(run)->FEnd) {
            --run;
            if (!take(uint64_t(first), uint64_t(run->FEnd)))
                return;
            ++run;
        } else if (!take(uint64_t(first), uint64_t(first) + 1)) {
            return;
        }
        for (; run != FRuns.end(); ++run)
            if (!take(uint64_t(run->FBegin), uint64_t(run->FEnd)))
                return;
    }

    std::size_t runCount() const { return FRuns.size(); }
    uint64_t coveredEnd() const { return FCoveredEnd; }

private:
    std::vector<Run> FRuns;
    uint64_t FCoveredEnd = 0;
    bool FBuilt = false;
};

}  // namespace FileSystems::Detail
