// A file-system scan of a memory card as the engine runs it: a card image of photos, in the
// page cache, read through HandleBlockReader, BlockReaderCacheNew (1 MiB chunks, 4 chunks of
// read-ahead, the memory limit given) and BlockReaderCacheViewNew; layout analysis, then
// volume analysis, with the options of scan depth 0, 1 or 2.
//
//   bench_DeepScanBench --benchmark_filter=Reference          one pread pass of 1 MiB blocks
//   bench_DeepScanBench --benchmark_filter=DeepScan/depth:2   the deepest scan at 32, 128, 512 MiB
//
// On a shared machine, run with --benchmark_repetitions=5 and read the medians.
//
// Each scan reports what it found (files, deleted files, bytes in their extents); a scan at
// one memory limit that finds something else than at another fails. The counters sys_ms and
// faults are the kernel time and the page faults of one scan.
//
// The card (KX_BENCH_CARD_MIB MiB, default 1040: a 1 GiB card with 16 KiB clusters) is made
// once by the card fixture script, photos written, a third deleted and the holes refilled,
// into deep-scan-card/ of the working folder, and kept for later runs.
//
//   bench_DeepScanBench --benchmark_filter=DeletedOnFullCard  the tree scan of a 32 GiB FAT32
//                                                             card, 90% full, with 10,000
//                                                             large deleted files
//
// That card (sparse: only its FATs and root directory are written) is made once by
// bench/make-full-fat32-card.py into full-fat32-card.img of the working folder.

#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "DeviceUtils/DefectHandler.h"
#include "DeviceUtils/ReadCompletionHandler.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/Volume.h"
#include "FileSystems/VolumeAnalyzer.h"
#include "FileSystems/VolumeObject.h"
#include "Utils/HandleBlockReader.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t kChunkSize = 0x100000;
constexpr uint32_t kBlockSize = 512;

uint64_t cardMiB()
{
    const char* mib = std::getenv("KX_BENCH_CARD_MIB");
    return mib ? uint64_t(std::max(64, std::atoi(mib))) : 1040;
}

/// The card image, made on first use; empty when the fixture script failed.
const std::string& cardPath()
{
    static const std::string path = [] {
        const std::filesystem::path folder = std::filesystem::current_path() / "deep-scan-card";
        const std::string command = std::string("bash '") + KX_SOURCE_DIR +
                                    "/filesystems/tests/fixtures/make-card-images.sh' '" + folder.string() +
                                    "' --scaled " + std::to_string(cardMiB());
        std::fprintf(stderr, "Making the card image (once): %s\n", command.c_str());
        if (std::system(command.c_str()) != 0)
            return std::string();
        return (folder / "card-fat32-holes.img").string();
    }();
    return path;
}

int openCard()
{
    const int fd = cardPath().empty() ? -1 : ::open(cardPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Cannot open the card image %s\n", cardPath().c_str());
        std::abort();
    }
    return fd;
}

uint64_t cardBytes()
{
    static const uint64_t bytes = std::filesystem::file_size(cardPath());
    return bytes;
}

/// One pass of 1 MiB preads; the reference, and what puts the card into the page cache.
uint64_t preadPass()
{
    const int fd = openCard();
    std::vector<uint8_t> buffer(kChunkSize);
    uint64_t sum = 0;
    for (uint64_t offset = 0; offset < cardBytes(); offset += kChunkSize) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), off_t(offset));
        if (got <= 0)
            std::abort();
        sum += buffer[0];
    }
    ::close(fd);
    return sum;
}

class CountingHandlers : public DeviceUtils::ReadCompletionHandler, public DeviceUtils::DefectHandler
{
public:
    void readCompleted(uint64_t, uint32_t blockCount) override { FBlocks += blockCount; }
    void defect(ErrorCodes::EResult, uint64_t, uint32_t) override { ++FDefects; }

    std::atomic<uint64_t> FBlocks{0};
    std::atomic<uint64_t> FDefects{0};
};

/// What a scan found: files, deleted files among them, bytes in their extents.
using Findings = std::tuple<uint64_t, uint64_t, uint64_t>;

void addFindings(const FileSystems::VolumeObject* directory, Findings& findings)
{
    std::vector<const FileSystems::VolumeObject*> stack{directory};
    while (!stack.empty()) {
        const FileSystems::VolumeObject* object = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < object->childCount(); ++i) {
            const FileSystems::VolumeObject* child = object->child(i);
            const std::string name = child->name();
            if (child->isDirectory()) {
                if (name != "." && name != "..")
                    stack.push_back(child);
            } else if (!child->dataExtents().isEmpty()) {
                ++std::get<0>(findings);
                std::get<1>(findings) += child->isDeleted();
                std::get<2>(findings) += child->dataExtents().sum();
            }
        }
    }
}

/// Layout and volume analysis at one scan depth, with the engine's options for it.
Findings scan(Utils::DataView& device, int depth)
{
    FileSystems::LayoutAnalyzer layout(&device);
    for (uint32_t option : {1, 2, 3, 4, 5, 7, 8, 9, 11})
        (void)layout.setOption(option, 1);
    const uint64_t seeds = depth == 0 ? 1 : depth == 1 ? 4096 : 0;
    (void)layout.setOption(FileSystems::loMode, uint64_t(depth));
    (void)layout.setOption(FileSystems::loProbeStartSectors, seeds);
    (void)layout.setOption(FileSystems::loProbeAfterSectors, seeds);
    if (layout.start() != ErrorCodes::resOK)
        std::abort();
    while (layout.state() == FileSystems::lasRunning)
        if (layout.step() != ErrorCodes::resOK)
            std::abort();

    FileSystems::VolumeAnalyzer volumes(&device);
    const std::array<std::array<uint64_t, 3>, 3> options{{{0, 0, 0}, {1, 0, 1}, {1, 1, 1}}};
    for (uint32_t i = 0; i < 3; ++i)
        (void)volumes.setOption(i, options[size_t(depth)][i]);
    if (volumes.addVolumes(layout) != ErrorCodes::resOK || volumes.start() != ErrorCodes::resOK)
        std::abort();
    while (volumes.state() == FileSystems::lasRunning)
        if (volumes.step() != ErrorCodes::resOK)
            std::abort();

    Findings findings{0, 0, 0};
    for (std::size_t v = 0; v < volumes.volumeCount(); ++v) {
        const FileSystems::Volume* volume = volumes.volume(v);
        if (!volume)
            continue;
        if (volume->rootDirectory())
            addFindings(volume->rootDirectory(), findings);
        for (std::size_t d = 0; d < volume->detachedDirectoryCount(); ++d)
            addFindings(volume->detachedDirectory(d), findings);
    }
    return findings;
}

struct Usage
{
    double FSystemMs;
    long FMinorFaults;
};

Usage usage()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return {double(r.ru_stime.tv_sec) * 1e3 + double(r.ru_stime.tv_usec) / 1e3, r.ru_minflt};
}

/// The nearly full card of the deleted-file benchmark, made on first use.
const std::string& fullCardPath()
{
    static const std::string path = [] {
        const std::filesystem::path image = std::filesystem::current_path() / "full-fat32-card.img";
        if (std::filesystem::exists(image))
            return image.string();
        const std::string command = std::string("python3 '") + KX_SOURCE_DIR + "/bench/make-full-fat32-card.py' '" +
                                    image.string() + ".tmp' && mv '" + image.string() + ".tmp' '" + image.string() + "'";
        std::fprintf(stderr, "Making the full card image (once): %s\n", command.c_str());
        if (std::system(command.c_str()) != 0)
            return std::string();
        return image.string();
    }();
    return path;
}

void BM_Reference(benchmark::State& state)
{
    preadPass();
    for (auto _ : state)
        benchmark::DoNotOptimize(preadPass());
    state.SetBytesProcessed(int64_t(state.iterations() * cardBytes()));
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeepScan(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const uint32_t limit = uint32_t(state.range(1)) << 20;
    static std::map<int, Findings> firstFindings;
    preadPass();

    Findings findings{};
    double systemMs = 0;
    long faults = 0;
    for (auto _ : state) {
        const Usage before = usage();
        auto reader = std::make_shared<Utils::HandleBlockReader>(openCard(), kBlockSize,
                                                                 cardBytes() / kBlockSize, 2048);
        CountingHandlers handlers;
        auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(reader, kChunkSize);
        cache->FMemoryLimit = limit;
        cache->FReadAheadChunks = 0x400000 / cache->FChunkSize;
        cache->FReadCompletionHandler = &handlers;
        cache->FDefectHandler = &handlers;
        {
            DeviceUtils::BlockReaderCacheViewNew view(cache.get());
            findings = scan(view, depth);
        }
        cache.reset();
        const Usage after = usage();
        systemMs += after.FSystemMs - before.FSystemMs;
        faults += after.FMinorFaults - before.FMinorFaults;
    }

    const auto [first, inserted] = firstFindings.emplace(depth, findings);
    if (!inserted && first->second != findings)
        state.SkipWithError("the scan found other files than at another memory limit");
    state.counters["files"] = double(std::get<0>(findings));
    state.counters["deleted"] = double(std::get<1>(findings));
    state.counters["MiB_found"] = double(std::get<2>(findings)) / double(1 << 20);
    state.counters["sys_ms"] = systemMs / double(state.iterations());
    state.counters["faults"] = double(faults) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * cardBytes()));
}
BENCHMARK(BM_DeepScan)
    ->ArgsProduct({{0, 1, 2}, {512}})
    ->Args({2, 32})
    ->Args({2, 128})
    ->ArgNames({"depth", "MiB"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every deleted entry of the full card is gathered from the free clusters after its first one,
// across the used clusters between them.
void BM_DeletedOnFullCard(benchmark::State& state)
{
    if (fullCardPath().empty()) {
        state.SkipWithError("the full card image could not be made");
        return;
    }
    const uint64_t bytes = std::filesystem::file_size(fullCardPath());
    Findings findings{};
    for (auto _ : state) {
        const int fd = ::open(fullCardPath().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        auto reader = std::make_shared<Utils::HandleBlockReader>(fd, kBlockSize, bytes / kBlockSize, 2048);
        auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(reader, kChunkSize);
        DeviceUtils::BlockReaderCacheViewNew view(cache.get());
        findings = scan(view, 0);
    }
    state.counters["files"] = double(std::get<0>(findings));
    state.counters["deleted"] = double(std::get<1>(findings));
    state.counters["GiB_found"] = double(std::get<2>(findings)) / double(1 << 30);
}
BENCHMARK(BM_DeletedOnFullCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
