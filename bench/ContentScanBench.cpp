// The carver's scan loop, each target against a reference measured in the same run:
//
//   BM_CardImageScan  a 1 GiB FAT32 card image (made once by
//                     contentrecognition/tests/fixtures/make_card_image.py into
//                     $KX_BENCH_WORK, default /var/tmp/kx-bench), page cache warm, read as the
//                     engine reads (block cache, 1 MiB chunks, 4 MiB read-ahead, cache view),
//                     every content type on, one probe per block, overlapping on. Beside it
//                     photorec over the same image, output on /dev/shm. Target:
//                     photorec_over_scan >= 2. Also reported: the scan thread's CPU seconds
//                     and the process's CPU seconds per GiB.
//   BM_FillData       256 MiB of 0xFF (erased flash: AAC and MP3 candidates at every block) and
//                     of 0x00, through the same cache: each at least as fast (GiBps) as the
//                     card image.
//   BM_TypeToggle     a content type switched on and off every two blocks: <= 1.1 x none.
//   BM_ReassemblyOnRandomData  reassembly on over data no handler recognises: <= 1.05 x off.
//   BM_QuietLog       the log sink at info (the scan's debug lines): <= 1.05 x logging off.
//   BM_KeySearch      a 32 MiB key search through the scan view <= 1.2 x memmem over the same
//                     bytes; 10,000 candidates seeking a key absent from 32 MiB <= 2 x one
//                     plain pass.
//
// KX_BENCH_IMAGE_MB changes the card's size (default 1024).

#include "ContentAnalyzerScanView.h"
#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Files/File.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Platform/Process.h"
#include "SearchKeyMemo.h"
#include "Utils/PointerRandomAccessStream.h"
#include "Utils/RandomAccessStreamBlockReader.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kChunk = 0x100000;

double now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/// A sink that takes the lines of its level and above and throws them away.
class DiscardSink : public Log::LogDispatcher
{
public:
    using Log::LogDispatcher::LogDispatcher;
    void dispatch(const Log::Loggable&) override {}
    void flush() override {}
};

/// Installs a sink for the benchmark's life and puts the previous one back.
class ScopedSink
{
public:
    explicit ScopedSink(int32_t level) : FPrevious(Log::globalDispatcher())
    {
        Log::setGlobalDispatcher(std::make_shared<DiscardSink>(level));
    }
    ~ScopedSink() { Log::setGlobalDispatcher(FPrevious); }

private:
    std::shared_ptr<Log::LogDispatcher> FPrevious;
};

/// Logging off: no sink takes any line.
constexpr int32_t kLogOff = Log::llError + 1;

/// A block reader over a stream, a cache and its view, set up as the engine's scan does.
struct CachedDevice
{
    explicit CachedDevice(Utils::RandomAccessStream* stream)
    {
        auto reader = std::make_shared<Utils::RandomAccessStreamBlockReader>(stream, 512, 2048, 0, 0);
        FCache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(reader, kChunk);
        FCache->FMemoryLimit = 128u << 20;
        FCache->FReadAheadChunks = 0x400000 / kChunk;
        FView = std::make_unique<DeviceUtils::BlockReaderCacheViewNew>(FCache.get());
    }
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;
    std::unique_ptr<DeviceUtils::BlockReaderCacheViewNew> FView;
};

struct ScanFigures
{
    uint64_t FFiles = 0;
    double FThreadCpu = 0;
};

/// A whole scan with every content type on; toggle switches the first type on and off every
/// two blocks; defrag turns reassembly on.
ScanFigures scan(Utils::DataView& view, bool toggle = false, bool defrag = false)
{
    ContentRecognition::ContentAnalyzer analyzer;
    ContentRecognition::ContentType* toggled = analyzer.contentTypeAt(0);
    if (defrag && analyzer.setDefragmentation(true) != ErrorCodes::resOK)
        std::abort();
    const double cpu = now(CLOCK_THREAD_CPUTIME_ID);
    ScanFigures figures;
    if (analyzer.startScan(&view, 0, view.blockCount(), 0, 1) != ErrorCodes::resOK)
        std::abort();
    ContentRecognition::FoundFile file;
    uint64_t block = 0;
    while (!analyzer.isFinished()) {
        if (toggle && ++block % 2 == 0)
            toggled->setEnabled(!toggled->isEnabled());
        if (analyzer.scanNextBlock() != ErrorCodes::resOK)
            std::abort();
        while (analyzer.takeFoundFile(file))
            ++figures.FFiles;
    }
    (void)analyzer.stopScan();
    figures.FThreadCpu = now(CLOCK_THREAD_CPUTIME_ID) - cpu;
    return figures;
}

std::string sourceDir()
{
    if (const char* dir = std::getenv("KX_SOURCE_DIR"))
        return dir;
    return KX_SOURCE_DIR;
}

std::string workDir()
{
    const char* dir = std::getenv("KX_BENCH_WORK");
    return dir ? dir : "/var/tmp/kx-bench";
}

int imageMiB()
{
    const char* mb = std::getenv("KX_BENCH_IMAGE_MB");
    return mb ? std::max(64, std::atoi(mb)) : 1024;
}

/// Runs a program to its end, its output thrown away; true when it ended with status 0.
bool run(const std::string& program, std::vector<std::string> arguments, const std::string& folder = "")
{
    Platform::SpawnRequest request;
    request.FProgram = program;
    request.FArguments = std::move(arguments);
    if (!folder.empty())
        request.FWorkingDirectory = folder;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    request.FStandardOutput = null;
    request.FStandardError = null;
    int32_t pid = 0;
    Platform::ChildExit exit;
    const bool ok = Platform::spawnProcess(request, pid) == 0 &&
                    Platform::checkChild(pid, true, exit) == 0 && exit.FCode == 0;
    ::close(null);
    return ok;
}

/// The card image, made on first use.
std::string cardImage()
{
    const std::string folder = workDir();
    const std::string image = folder + "/card-" + std::to_string(imageMiB()) + ".img";
    static bool made = false;
    if (!made) {
        std::filesystem::create_directories(folder);
        if (!run("/usr/bin/python3", {sourceDir() + "/contentrecognition/tests/fixtures/make_card_image.py",
                                      folder, std::to_string(imageMiB())})) {
            std::fprintf(stderr, "the card image could not be made\n");
            std::abort();
        }
        made = true;
    }
    return image;
}

void BM_CardImageScan(benchmark::State& state)
{
    ScopedSink quiet(kLogOff);
    const std::string image = cardImage();
    Files::File file(image);
    if (!file.open(false))
        std::abort();
    CachedDevice device(&file);
    const double gib = double(device.FView->size()) / double(1u << 30);
    scan(*device.FView);  // page cache and cache buffers warm

    const std::string out = "/dev/shm/kx-bench-photorec";
    double scanWall = 0, photorecWall = 0, threadCpu = 0, processCpu = 0;
    uint64_t files = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        double start = now(CLOCK_MONOTONIC);
        if (!run("photorec", {"/log", "/d", out + "/recup", "/cmd", image,
                              "partition_none,fileopt,everything,enable,wholespace,search"},
                 out))
            std::abort();
        photorecWall += now(CLOCK_MONOTONIC) - start;

        const double process = now(CLOCK_PROCESS_CPUTIME_ID);
        start = now(CLOCK_MONOTONIC);
        const ScanFigures figures = scan(*device.FView);
        const double wall = now(CLOCK_MONOTONIC) - start;
        processCpu += now(CLOCK_PROCESS_CPUTIME_ID) - process;
        state.SetIterationTime(wall);
        scanWall += wall;
        threadCpu += figures.FThreadCpu;
        files = figures.FFiles;
    }
    std::filesystem::remove_all(out);
    const double n = double(state.iterations());
    state.counters["scan_s"] = scanWall / n;
    state.counters["photorec_s"] = photorecWall / n;
    state.counters["photorec_over_scan"] = photorecWall / scanWall;
    state.counters["scan_GiBps"] = gib * n / scanWall;
    state.counters["thread_cpu_s_per_GiB"] = threadCpu / n / gib;
    state.counters["process_cpu_s_per_GiB"] = processCpu / n / gib;
    state.counters["found_files"] = double(files);
}
BENCHMARK(BM_CardImageScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FillData(benchmark::State& state)
{
    ScopedSink quiet(kLogOff);
    std::vector<uint8_t> bytes(size_t(256) << 20, uint8_t(state.range(0)));
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    CachedDevice device(&stream);
    scan(*device.FView);
    double wall = 0;
    for (auto _ : state) {
        const double start = now(CLOCK_MONOTONIC);
        benchmark::DoNotOptimize(scan(*device.FView));
        wall += now(CLOCK_MONOTONIC) - start;
    }
    state.counters["scan_GiBps"] = 0.25 * double(state.iterations()) / wall;
}
BENCHMARK(BM_FillData)->Arg(0xFF)->Arg(0x00)->Unit(benchmark::kMillisecond)->UseRealTime();

/// 128 MiB of random bytes, for the comparisons of one scan with another.
const std::vector<uint8_t>& randomDevice()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(size_t(128) << 20);
        KxBench::fillRandom(b.data(), b.size(), 19);
        return b;
    }();
    return bytes;
}

/// Runs a and b in turns (so both meet the same load) and reports b's time over a's.
template <class A, class B>
void compare(benchmark::State& state, const char* ratio, A&& a, B&& b)
{
    double timeA = 0, timeB = 0;
    for (auto _ : state) {
        double start = now(CLOCK_MONOTONIC);
        a();
        timeA += now(CLOCK_MONOTONIC) - start;
        start = now(CLOCK_MONOTONIC);
        b();
        const double took = now(CLOCK_MONOTONIC) - start;
        timeB += took;
        state.SetIterationTime(took);
    }
    state.counters[ratio] = timeB / timeA;
}

void BM_TypeToggle(benchmark::State& state)
{
    ScopedSink quiet(kLogOff);
    KxBench::MemoryDeviceView view(randomDevice(), KxBench::MemoryDeviceView::spAcrossOneBoundary);
    compare(
        state, "toggle_over_none", [&] { scan(view, false); }, [&] { scan(view, true); });
}
BENCHMARK(BM_TypeToggle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Reassembly on with the program's table over random data: the JPEG and QuickTime handlers
// find nothing to rebuild there, and the scan must cost what it costs with reassembly off.
void BM_ReassemblyOnRandomData(benchmark::State& state)
{
    ScopedSink quiet(kLogOff);
    KxBench::MemoryDeviceView view(randomDevice(), KxBench::MemoryDeviceView::spAcrossOneBoundary);
    compare(
        state, "on_over_off", [&] { scan(view); }, [&] { scan(view, false, true); });
}
BENCHMARK(BM_ReassemblyOnRandomData)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_QuietLog(benchmark::State& state)
{
    KxBench::MemoryDeviceView view(randomDevice(), KxBench::MemoryDeviceView::spAcrossOneBoundary);
    compare(
        state, "info_over_off",
        [&] {
            ScopedSink off(kLogOff);
            scan(view);
        },
        [&] {
            ScopedSink info(Log::llInfo);
            scan(view);
        });
}
BENCHMARK(BM_QuietLog)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

/// 32 MiB of random bytes in which the search key ("cbipcbbl", a JPEG trailer's key) occurs
/// nowhere, so every search examines the whole range.
const std::vector<uint8_t>& keyDevice()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(size_t(32) << 20);
        KxBench::fillRandom(b.data(), b.size(), 32);
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 'c' && b[i + 1] == 'b')
                b[i + 1] = 0;
        return b;
    }();
    return bytes;
}

constexpr uint8_t kKey[] = {'c', 'b', 'i', 'p', 'c', 'b', 'b', 'l'};

void BM_KeySearch(benchmark::State& state)
{
    const auto& bytes = keyDevice();
    KxBench::MemoryDeviceView device(bytes, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    const uint64_t size = bytes.size();
    double memmemTime = 0, viewTime = 0, plainTime = 0, candidatesTime = 0;
    for (auto _ : state) {
        double start = now(CLOCK_MONOTONIC);
        benchmark::DoNotOptimize(::memmem(bytes.data(), bytes.size(), kKey, sizeof kKey));
        memmemTime += now(CLOCK_MONOTONIC) - start;

        ContentRecognition::SearchKeyMemo memo;
        ContentRecognition::ContentAnalyzerScanView view(&device, 0, size, &memo);
        start = now(CLOCK_MONOTONIC);
        benchmark::DoNotOptimize(view.scanFor(kKey, sizeof kKey, 0, size));
        viewTime += now(CLOCK_MONOTONIC) - start;

        start = now(CLOCK_MONOTONIC);
        benchmark::DoNotOptimize(device.searchBytes(kKey, sizeof kKey, 0, size));
        plainTime += now(CLOCK_MONOTONIC) - start;

        memo.clear();
        start = now(CLOCK_MONOTONIC);
        for (uint64_t candidate = 0; candidate < 10000; ++candidate) {
            view.moveTo(candidate * (size / 10000));
            benchmark::DoNotOptimize(view.scanFor(kKey, sizeof kKey, 0, Utils::DataView::NotFound));
        }
        const double took = now(CLOCK_MONOTONIC) - start;
        candidatesTime += took;
        state.SetIterationTime(took);
    }
    state.counters["view_over_memmem"] = viewTime / memmemTime;
    state.counters["candidates_over_plain"] = candidatesTime / plainTime;
}
BENCHMARK(BM_KeySearch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
