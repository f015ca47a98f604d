// The index of free cluster runs that deleted files are gathered from.

#include "FreeClusterRuns.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using FileSystems::Detail::FreeClusterRuns;

namespace
{

using Runs = std::vector<std::pair<uint64_t, uint64_t>>;

Runs walk(const FreeClusterRuns& index, uint32_t first, size_t most = 100)
{
    Runs runs;
    index.forEachFrom(first, [&](uint64_t begin, uint64_t end) {
        runs.emplace_back(begin, end);
        return runs.size() < most;
    });
    return runs;
}

}  // namespace

TEST(FreeClusterRuns, WalksFromAnyClusterRunByRun)
{
    // Clusters 2..29: free are 4-6, 10, 20-29 (the volume's end).
    FreeClusterRuns index;
    index.build(30, [](uint32_t c) { return (c >= 4 && c <= 6) || c == 10 || c >= 20; });
    EXPECT_EQ(index.runCount(), 3u);
    const struct
    {
        uint32_t first;
        Runs runs;
    } cases[] = {
        {4, {{4, 7}, {10, 11}, {20, 30}}},   // the start of a run
        {5, {{5, 7}, {10, 11}, {20, 30}}},   // inside a run: clipped to begin there
        {2, {{2, 3}, {4, 7}, {10, 11}, {20, 30}}},  // a used first cluster counts on its own
        {8, {{8, 9}, {10, 11}, {20, 30}}},
        {29, {{29, 30}}},
        {30, {}},                            // past the clusters read
    };
    for (const auto& c : cases)
        EXPECT_EQ(walk(index, c.first), c.runs) << c.first;
    EXPECT_EQ(walk(index, 4, 2), (Runs{{4, 7}, {10, 11}})) << "the walk stops when asked to";
}

TEST(FreeClusterRuns, AVolumeOfMoreRunsThanTheCapIsCoveredUpToWhereItStopped)
{
    // Every other cluster free: one run each.
    FreeClusterRuns index;
    const uint64_t limit = 2 + 2 * FreeClusterRuns::MaxRuns + 100;
    index.build(limit, [](uint32_t c) { return c % 2 == 0; });
    EXPECT_EQ(index.runCount(), FreeClusterRuns::MaxRuns);
    EXPECT_EQ(index.coveredEnd(), 2 + 2 * FreeClusterRuns::MaxRuns);
    EXPECT_EQ(walk(index, uint32_t(index.coveredEnd() - 2)).size(), 1u);
    EXPECT_TRUE(walk(index, uint32_t(index.coveredEnd())).empty());
}
