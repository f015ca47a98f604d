// Extent sets with millions of ranges, as a large volume's sector bookkeeping produces.

#include "Utils/ExtentSet.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{

Utils::ExtentSet randomSet(std::size_t count, uint64_t seed)
{
    std::mt19937_64 random(seed);
    Utils::ExtentSet set;
    while (set.count() < count)
    {
        const uint64_t begin = (random() % (count * 64)) * 8;
        set.add(begin, begin + 1 + random() % 4);
    }
    return set;
}

// Random adds into a set that grows to the given size.
void BM_ExtentSetRandomAdd(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(randomSet(count, 1).sum());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtentSetRandomAdd)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Appending in order, as a sweep over a device does.
void BM_ExtentSetAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        Utils::ExtentSet set;
        for (int64_t i = 0; i < state.range(0); ++i)
            set.append(static_cast<uint64_t>(i) * 16, static_cast<uint64_t>(i) * 16 + 8);
        benchmark::DoNotOptimize(set.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtentSetAppend)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Mapping 16 KiB logical windows through a set of a million extents.
void BM_ExtentSetMapRange(benchmark::State& state)
{
    const Utils::ExtentSet set = randomSet(1000000, 2);
    std::mt19937_64 random(3);
    Utils::ExtentSet output;
    for (auto _ : state)
    {
        const uint64_t begin = random() % set.sum();
        benchmark::DoNotOptimize(set.mapRange(Utils::Extent(begin, begin + 16384), output));
    }
}
BENCHMARK(BM_ExtentSetMapRange);

// Subtracting a run of cuts from a large set.
void BM_ExtentSetSubtract(benchmark::State& state)
{
    const Utils::ExtentSet base = randomSet(1000000, 4);
    const Utils::ExtentSet cuts = randomSet(100000, 5);
    for (auto _ : state)
    {
        Utils::ExtentSet output;
        base.difference(cuts, output);
        benchmark::DoNotOptimize(output.sum());
    }
}
BENCHMARK(BM_ExtentSetSubtract)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
