// The program's allocator against the C library's malloc for small blocks (16-256 bytes), the
// sizes that strings, nodes and small objects ask for. Target: within 15% of malloc.
//
// Each iteration takes a batch of blocks and returns them in the order they were taken, so
// the heap does real work instead of handing back one cached block. The second argument says
// how the caller uses a block: 0 touches one byte (the bare cost of a request and a release),
// 1 writes the whole block, as constructors and copies do.
//
// The heap keeps freed blocks of earlier cases in its bins, so a case's time depends on what
// ran before it in the same process. For figures to compare, run each case on its own:
//   bench_AllocatorBench --benchmark_filter='BM_Malloc/64/0$'
#include "Memory/Allocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr size_t kBatch = 64;

template <typename Allocate, typename Release>
void runBatches(benchmark::State& state, Allocate allocate, Release release)
{
    const auto size = static_cast<size_t>(state.range(0));
    const bool written = state.range(1) != 0;
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) {
            blocks[i] = allocate(size);
            if (written)
                std::memset(blocks[i], static_cast<int>(i), size);
            else
                static_cast<char*>(blocks[i])[0] = 1;
        }
        benchmark::ClobberMemory();
        for (size_t i = 0; i < kBatch; ++i)
            release(blocks[i]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_Malloc(benchmark::State& state)
{
    runBatches(state, [](size_t size) { return std::malloc(size); },
               [](void* block) { std::free(block); });
}

void BM_MemoryAllocate(benchmark::State& state)
{
    runBatches(state, [](size_t size) { return Memory::allocate(size); },
               [](void* block) { Memory::release(block); });
}

void BM_OperatorNew(benchmark::State& state)
{
    runBatches(state, [](size_t size) { return ::operator new(size); },
               [](void* block) { ::operator delete(block); });
}
}  // namespace

#define KX_SMALL_BLOCKS ArgsProduct({{16, 32, 64, 128, 256}, {0, 1}})
BENCHMARK(BM_Malloc)->KX_SMALL_BLOCKS;
BENCHMARK(BM_MemoryAllocate)->KX_SMALL_BLOCKS;
BENCHMARK(BM_OperatorNew)->KX_SMALL_BLOCKS;

BENCHMARK_MAIN();
