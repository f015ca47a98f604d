// Throughput of the data views: a sequential pass through a window over an in-memory device
// view, the plain pattern search, the stream view and the pattern search index. Targets: a
// sequential pass at 2 GB/s or more, searchBytes at 1 GB/s or more, the index with 16
// patterns at 300 MB/s or more on one core.

#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Utils/BlockReader.h"
#include "Utils/DataView.h"
#include "Utils/DataViewSearchDb.h"
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/RandomAccessStreamDataView.h"
#include "Utils/SubsetDataView.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
using KxBench::MemoryDeviceView;
constexpr uint32_t Chunk = MemoryDeviceView::Chunk;
constexpr size_t DeviceBytes = size_t(256) << 20;

const std::vector<uint8_t>& deviceBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(DeviceBytes);
        KxBench::fillRandom(b.data(), b.size(), 42);
        // Random bytes with one pair removed, so the search patterns below (which start with
        // that pair) occur nowhere and every search examines the whole range.
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xA5 && b[i + 1] == 0xA6)
                b[i + 1] = 0;
        return b;
    }();
    return bytes;
}

uint64_t foldWords(const uint8_t* p, size_t n)
{
    uint64_t acc = 0;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        acc ^= w;
    }
    return acc;
}

// Reads every byte of a window in pieces of the given size and folds them, as a checksum or
// an entropy pass over a device would.
void BM_SequentialPassThroughWindow(benchmark::State& state)
{
    const auto& bytes = deviceBytes();
    MemoryDeviceView device(bytes, MemoryDeviceView::spAcrossOneBoundary);
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    // A window at a sector offset, as a volume's view would be.
    Utils::SubsetDataView window(&device, 63 * 512, bytes.size());
    for (auto _ : state) {
        uint64_t acc = 0;
        const uint64_t size = window.size() / piece * piece;
        for (uint64_t offset = 0; offset < size; offset += piece) {
            const uint8_t* p = window.getData(offset, piece);
            if (!p) {
                // Pieces that cross a segment of the device view are taken in two.
                const uint64_t split = window.segmentStart(offset) + Chunk - offset;
                acc ^= foldWords(window.getData(offset, uint32_t(split)), split);
                acc ^= foldWords(window.getData(offset + split, uint32_t(piece - split)),
                                 piece - split);
                continue;
            }
            acc ^= foldWords(p, piece);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size() / piece * piece));
}
BENCHMARK(BM_SequentialPassThroughWindow)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

/// Blocks of memory, as a device would hand them to the cache.
class MemoryBlockReader : public Utils::BlockReader
{
public:
    explicit MemoryBlockReader(const std::vector<uint8_t>& bytes) : FBytes(bytes) {}
    uint64_t getBlockCount() const override { return FBytes.size() / 512; }
    uint32_t getBlockSize() const override { return 512; }
    uint32_t getOptimalBlockCount() const override { return 2048; }
    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        if (first > getBlockCount() || count > getBlockCount() - first)
            return ErrorCodes::resOutOfBounds;
        std::memcpy(buffer, FBytes.data() + first * 512, size_t(count) * 512);
        return ErrorCodes::resOK;
    }

private:
    const std::vector<uint8_t>& FBytes;
};

// The scan's own path: a window over the block cache's view over an in-memory reader, with
// the engine's settings (1 MiB chunks, 4 MiB read-ahead) and a memory limit below the device
// size, so every pass reads every chunk again into recycled buffers. A warm-up pass first
// touches the buffers: on a fresh process the first touch of memory is the kernel's cost,
// not the view's. Timed in wall-clock time, since the cache's worker does the reading.
void BM_SequentialPassThroughCacheView(benchmark::State& state)
{
    const auto& bytes = deviceBytes();
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    DeviceUtils::BlockReaderCacheNew cache(std::make_shared<MemoryBlockReader>(bytes), Chunk);
    cache.FReadAheadChunks = 0x400000 / Chunk;
    cache.FMemoryLimit = 64u << 20;
    DeviceUtils::BlockReaderCacheViewNew device(&cache);
    Utils::SubsetDataView window(&device, 63 * 512, bytes.size());
    const uint64_t size = window.size() / piece * piece;
    const auto pass = [&]() {
        uint64_t acc = 0;
        for (uint64_t offset = 0; offset < size; offset += piece) {
            const uint8_t* p = window.getData(offset, piece);
            if (!p)
                return false;
            acc ^= foldWords(p, piece);
        }
        benchmark::DoNotOptimize(acc);
        return true;
    };
    if (!pass())
        state.SkipWithError("a read failed");
    for (auto _ : state)
        if (!pass())
            state.SkipWithError("a read failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SequentialPassThroughCacheView)
    ->Arg(4096)
    ->Arg(65536)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SequentialPassThroughStreamView(benchmark::State& state)
{
    const auto& bytes = deviceBytes();
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamDataView view(&stream);
    const uint32_t piece = 65536;
    for (auto _ : state) {
        uint64_t acc = 0;
        for (uint64_t offset = 0; offset < bytes.size(); offset += piece)
            acc ^= foldWords(view.getData(offset, piece), piece);
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SequentialPassThroughStreamView)->Unit(benchmark::kMillisecond);

// searchBytes for a pattern that does not occur, so every byte of the range is examined.
void BM_SearchBytes(benchmark::State& state)
{
    const auto& bytes = deviceBytes();
    MemoryDeviceView device(bytes, MemoryDeviceView::spAcrossOneBoundary);
    Utils::SubsetDataView window(&device, 1000, bytes.size());
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> pattern(length);
    // 0xA5 0xA6 ...: absent from the device bytes.
    for (uint32_t i = 0; i < length; ++i)
        pattern[i] = static_cast<uint8_t>(0xA5 + i);
    const uint64_t expected = window.searchBytes(pattern.data(), length, 0, ~uint64_t(0));
    for (auto _ : state) {
        const uint64_t found = window.searchBytes(pattern.data(), length, 0, ~uint64_t(0));
        benchmark::DoNotOptimize(found);
        if (found != expected)
            state.SkipWithError("search answers differ");
    }
    if (expected != Utils::DataView::NotFound)
        state.SkipWithError("the pattern occurs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(window.size()));
}
BENCHMARK(BM_SearchBytes)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// A one-byte pattern goes through memchr.
void BM_SearchBytesSingleByte(benchmark::State& state)
{
    std::vector<uint8_t> bytes(DeviceBytes, 0x11);
    MemoryDeviceView device(bytes, MemoryDeviceView::spAcrossOneBoundary);
    const uint8_t pattern = 0x22;
    for (auto _ : state)
        benchmark::DoNotOptimize(device.searchBytes(&pattern, 1, 0, ~uint64_t(0)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SearchBytesSingleByte)->Unit(benchmark::kMillisecond);
// One pass of the index over the whole device for 16 registered patterns of 3 to 8 bytes (the
// kind of keys the JPEG and QuickTime reassemblers register): a search for a registered
// pattern that occurs nowhere scans every step once.
void BM_SearchIndex16Patterns(benchmark::State& state)
{
    const auto& bytes = deviceBytes();
    const std::vector<std::vector<uint8_t>> keys = {
        {0xFF, 0xD8, 0xFF}, {'m', 'o', 'o', 'v'}, {'m', 'd', 'a', 't'}, {'f', 't', 'y', 'p'},
        {'f', 'r', 'e', 'e'}, {'s', 'k', 'i', 'p'}, {'w', 'i', 'd', 'e'}, {'u', 'u', 'i', 'd'},
        {'m', 'v', 'h', 'd'}, {'t', 'r', 'a', 'k'}, {'E', 'x', 'i', 'f', 0, 0},
        {'J', 'F', 'I', 'F', 0}, {0xFF, 0xC0, 0x00, 0x11}, {0xFF, 0xC4, 0x00},
        {'R', 'I', 'F', 'F'}, {0xA5, 0xA6, 1, 2, 3, 4, 5, 6}};
    for (auto _ : state) {
        state.PauseTiming();
        MemoryDeviceView device(bytes, MemoryDeviceView::spAcrossOneBoundary);
        auto db = std::make_shared<Utils::DataViewSearchDb>();
        device.setSearchDb(db);
        for (const auto& key : keys)
            db->registerPattern(key.data(), uint32_t(key.size()));
        state.ResumeTiming();
        const uint64_t found =
            device.scanFor(keys.back().data(), uint32_t(keys.back().size()), 0, ~uint64_t(0));
        if (found != Utils::DataView::NotFound)
            state.SkipWithError("the absent pattern was found");
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SearchIndex16Patterns)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
