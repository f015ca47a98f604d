// Throughput of the block reader cache as a scan uses it: 1 MiB chunks, a read-ahead of
// 4 chunks, one view reading the device from start to end.
//
//   bench_BlockReaderCache --benchmark_filter=InMemory     sequential pass, in-memory reader
//   bench_BlockReaderCache --benchmark_filter=ColdFile     the same over an image file dropped
//                                                          from the page cache, taking turns
//                                                          with dd bs=1M over the same file
//   bench_BlockReaderCache --benchmark_filter=Hit          the cost of one cache hit
//
// The image file (KX_BENCH_IMAGE_MB MiB, default 1024) is made in the working folder and
// removed at the end.

#include "DeviceUtils/BlockReaderCacheChunk.h"
#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Files/File.h"
#include "Platform/Process.h"
#include "Utils/BlockReader.h"
#include "Utils/RandomAccessStreamBlockReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t kChunkSize = 0x100000;
constexpr uint32_t kBlockSize = 512;

class MemoryBlockReader : public Utils::BlockReader
{
public:
    explicit MemoryBlockReader(uint64_t bytes) : FBytes(bytes)
    {
        for (uint64_t i = 0; i < bytes; i += 4096)
            FBytes[i] = uint8_t(i >> 12);
    }
    uint64_t getBlockCount() const override { return FBytes.size() / kBlockSize; }
    uint32_t getBlockSize() const override { return kBlockSize; }
    uint32_t getOptimalBlockCount() const override { return 2048; }
    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        if (first > getBlockCount() || count > getBlockCount() - first)
            return ErrorCodes::resOutOfBounds;
        std::memcpy(buffer, FBytes.data() + first * kBlockSize, size_t(count) * kBlockSize);
        return ErrorCodes::resOK;
    }

private:
    std::vector<uint8_t> FBytes;
};

/// Forwards to another reader and adds up the time spent in its reads: how busy the cache
/// keeps the device, independent of how fast the device is today.
class TimedBlockReader : public Utils::BlockReader
{
public:
    explicit TimedBlockReader(std::shared_ptr<Utils::BlockReader> inner) : FInner(std::move(inner)) {}
    uint64_t getBlockCount() const override { return FInner->getBlockCount(); }
    uint32_t getBlockSize() const override { return FInner->getBlockSize(); }
    uint32_t getOptimalBlockCount() const override { return FInner->getOptimalBlockCount(); }
    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer) override
    {
        auto start = std::chrono::steady_clock::now();
        ErrorCodes::EResult result = FInner->readBlocks(first, count, buffer);
        FNanoseconds += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - start).count());
        return result;
    }
    std::atomic<uint64_t> FNanoseconds{0};

private:
    std::shared_ptr<Utils::BlockReader> FInner;
};

/// The engine's settings.
std::shared_ptr<DeviceUtils::BlockReaderCacheNew> scanCache(std::shared_ptr<Utils::BlockReader> reader,
                                                            uint32_t memoryLimit)
{
    auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(std::move(reader), kChunkSize);
    cache->FMemoryLimit = memoryLimit;
    cache->FReadAheadChunks = 0x400000 / cache->FChunkSize;
    return cache;
}

/// Reads the whole view in steps of `step` bytes, touching the first byte of each 4 KiB (of
/// each step when that is longer: the device benchmarks keep the reader's own work small).
uint64_t sequentialPass(DeviceUtils::BlockReaderCacheViewNew& view, uint64_t size, uint32_t step)
{
    uint64_t sum = 0;
    const uint32_t touch = step > 65536 ? step : 4096;
    for (uint64_t offset = 0; offset + step <= size; offset += step) {
        const uint8_t* p = view.getData(offset, step);
        if (!p)
            std::abort();
        for (uint32_t i = 0; i < step; i += touch)
            sum += p[i];
    }
    return sum;
}

void BM_SequentialPassInMemory(benchmark::State& state)
{
    const uint64_t size = uint64_t(512) << 20;
    const uint32_t step = uint32_t(state.range(0));
    auto reader = std::make_shared<MemoryBlockReader>(size);
    // A limit well below the device, so chunks are evicted and their buffers recycled; after
    // the first pass every buffer is one the process has touched before.
    auto cache = scanCache(reader, 64 << 20);
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(sequentialPass(view, size, step));
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_SequentialPassInMemory)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SequentialPassInMemoryFreshCache(benchmark::State& state)
{
    // A cache per pass, as each scan makes its own: the pass includes starting the worker and
    // the first touch of the chunk buffers up to the memory limit.
    const uint64_t size = uint64_t(512) << 20;
    auto reader = std::make_shared<MemoryBlockReader>(size);
    for (auto _ : state) {
        auto cache = scanCache(reader, 64 << 20);
        DeviceUtils::BlockReaderCacheViewNew view(cache.get());
        benchmark::DoNotOptimize(sequentialPass(view, size, 4096));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_SequentialPassInMemoryFreshCache)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string imagePath()
{
    return (std::filesystem::current_path() / "bench_block_reader_cache.img").string();
}

uint64_t imageBytes()
{
    const char* mb = std::getenv("KX_BENCH_IMAGE_MB");
    return uint64_t(mb ? std::max(1, std::atoi(mb)) : 1024) << 20;
}

/// Makes the image file once (data that is not all zeros, written through to the disk).
void makeImage()
{
    static bool made = false;
    if (made)
        return;
    std::string path = imagePath();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    std::vector<uint8_t> block(kChunkSize);
    for (uint64_t written = 0; written < imageBytes(); written += block.size()) {
        for (size_t i = 0; i < block.size(); i += 512)
            std::memcpy(&block[i], &written, sizeof written);
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
            std::abort();
    }
    ::fdatasync(fd);
    ::close(fd);
    made = true;
}

/// Drops the image from the page cache, so the next pass reads the disk.
void dropImage()
{
    int fd = ::open(imagePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// dd bs=1M and a pass in chunk-sized steps through a warmed cache, each over the freshly
/// dropped image, taking
/// turns so that both meet the same disk and the same load; the iteration time is the
/// cache's, and the counters give both rates over all rounds and the cache's share of dd's.
void BM_ColdFileCacheBesideDd(benchmark::State& state)
{
    makeImage();
    const uint64_t size = imageBytes();
    Platform::SpawnRequest dd;
    dd.FProgram = "dd";
    dd.FArguments = {"if=" + imagePath(), "of=/dev/null", "bs=1M", "status=none"};
    Files::File file(imagePath());
    if (!file.open(false))
        std::abort();
    auto timed = std::make_shared<TimedBlockReader>(
        std::make_shared<Utils::RandomAccessStreamBlockReader>(&file, kBlockSize, 2048, 0, 0));
    auto cache = scanCache(timed, uint32_t(state.range(0)) << 20);
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    sequentialPass(view, size, kChunkSize);

    double ddTime = 0, cacheTime = 0, readTime = 0;
    for (auto _ : state) {
        dropImage();
        auto start = std::chrono::steady_clock::now();
        // Spawned without fork, so the cache's buffers do not become copy-on-write.
        int32_t pid = 0;
        Platform::ChildExit exit;
        if (Platform::spawnProcess(dd, pid) != 0 || Platform::checkChild(pid, true, exit) != 0 || exit.FCode != 0)
            std::abort();
        double dd = seconds(start);

        dropImage();
        uint64_t readBefore = timed->FNanoseconds;
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sequentialPass(view, size, kChunkSize));
        double pass = seconds(start);
        readTime += double(timed->FNanoseconds - readBefore) / 1e9;
        state.SetIterationTime(pass);

        ddTime += dd;
        cacheTime += pass;
    }
    double bytes = double(size) * double(state.iterations());
    state.counters["dd_GBps"] = bytes / ddTime / 1e9;
    state.counters["cache_GBps"] = bytes / cacheTime / 1e9;
    state.counters["cache_over_dd"] = ddTime / cacheTime;
    // The share of the pass during which the worker was reading; the rest is hand-over
    // between the worker and the reader.
    state.counters["device_busy"] = readTime / cacheTime;
}
BENCHMARK(BM_ColdFileCacheBesideDd)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

void BM_CacheHit(benchmark::State& state)
{
    auto cache = scanCache(std::make_shared<MemoryBlockReader>(uint64_t(16) << 20), 64 << 20);
    auto first = cache->getChunk(3);  // a miss; later requests for it are hits
    for (auto _ : state)
        benchmark::DoNotOptimize(cache->getChunk(3));
}
BENCHMARK(BM_CacheHit);

void BM_CacheHitUnheld(benchmark::State& state)
{
    // Each hit also puts the chunk back into the release order when its handle goes.
    auto cache = scanCache(std::make_shared<MemoryBlockReader>(uint64_t(16) << 20), 64 << 20);
    cache->getChunk(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(cache->getChunk(3));
}
BENCHMARK(BM_CacheHitUnheld);

void BM_ViewReadInHeldChunk(benchmark::State& state)
{
    auto cache = scanCache(std::make_shared<MemoryBlockReader>(uint64_t(16) << 20), 64 << 20);
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.getData(offset, 512));
        offset = (offset + 512) % kChunkSize;
    }
}
BENCHMARK(BM_ViewReadInHeldChunk);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(imagePath());
    return 0;
}
