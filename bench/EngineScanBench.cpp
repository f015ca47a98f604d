// The engine's file-system scan of a 1 GiB FAT32 card (photos, a third deleted, new ones
// written into the holes) in the page cache, against a reference measured in the same run: the
// layout and volume analysis, then every found file's extents read through a cache view into a
// sink that discards them. The goal: the engine's scan (a handler that counts, writers that
// discard) takes at most 1.10 times the reference, and the peak resident memory of a process
// that runs one engine scan stays below the cache limit plus 200 MiB. The engine's content scan
// of the same card is measured against the content analyzer alone over a cache view of it.
//
// KX_BENCH_CACHE_MB sets the cache limit of the scan whose memory is measured.
//
// The card is made once by tests/fixtures/make-engine-images.sh into $KX_BENCH_DIR (default
// /var/tmp/kx-engine-bench) and kept there.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/FoundFile.h"
#include "DeviceUtils/BlockReaderCacheNew.h"
#include "DeviceUtils/BlockReaderCacheViewNew.h"
#include "Devices/DeviceManager.h"
#include "Devices/VirtualDevice.h"
#include "FileSystems/LayoutAnalyzer.h"
#include "FileSystems/Volume.h"
#include "FileSystems/VolumeAnalyzer.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "QM/EventHandler.h"
#include "QM/FileWriter.h"
#include "QM/Quillmark.h"
#include "QM/RecoverableFile.h"
#include "Utils/BlockReader.h"

#include "CountingHandler.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using KxBench::CountingHandler;
using KxBench::discard;

namespace fs = std::filesystem;

constexpr const char* kScanOnceArgument = "--scan-once";

fs::path benchImage()
{
    static const fs::path image = []() -> fs::path {
        const char* dir = std::getenv("KX_BENCH_DIR");
        fs::path out = dir ? fs::path(dir) : fs::path("/var/tmp/kx-engine-bench");
        fs::path script = fs::path(__FILE__).parent_path() / "../tests/fixtures/make-engine-images.sh";
        std::string command = "bash '" + script.string() + "' '" + out.string() + "' bench";
        if (std::system(command.c_str()) != 0)
            return {};
        fs::path path = out / "bench-fat32-1g.img";
        // Into the page cache: both measurements read memory, not the disk.
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        }
        return path;
    }();
    return image;
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

/// The reference: analysis, then every file's bytes through a cache view. Answers the bytes
/// read.
uint64_t referencePass(const fs::path& image)
{
    auto manager = Devices::DeviceManager::create();
    if (manager->addVirtualDevice(image.c_str(), 0, 0, 512) != ErrorCodes::resOK)
        return 0;
    std::unique_ptr<Utils::BlockReader> reader;
    if (manager->virtualDevice(0)->createBlockReader(reader) != ErrorCodes::resOK)
        return 0;
    auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(std::move(reader), 0x100000);
    cache->FMemoryLimit = QM::QuillmarkImpl::kDefaultCacheMemoryLimit;
    cache->FReadAheadChunks = 4;
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    FileSystems::LayoutAnalyzer layout(&view);
    for (uint32_t option : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 11u})
        (void)layout.setOption(option, 1);
    (void)layout.setOption(FileSystems::loMode, FileSystems::lamProbeDeep);
    (void)layout.setOption(FileSystems::loProbeStartSectors, 4096);
    (void)layout.setOption(FileSystems::loProbeAfterSectors, 4096);
    if (layout.start() != ErrorCodes::resOK)
        return 0;
    while (layout.state() == FileSystems::lasRunning && layout.step() == ErrorCodes::resOK) {
    }
    FileSystems::VolumeAnalyzer volumes(&view);
    (void)volumes.setOption(0, 1);
    (void)volumes.setOption(1, 0);
    (void)volumes.setOption(2, 1);
    if (volumes.addVolumes(layout) != ErrorCodes::resOK || volumes.start() != ErrorCodes::resOK)
        return 0;
    while (volumes.state() == FileSystems::lasRunning && volumes.step() == ErrorCodes::resOK) {
    }
    DeviceUtils::BlockReaderCacheViewNew fileView(cache.get());
    uint64_t bytes = 0, sum = 0;
    for (size_t v = 0; v < volumes.volumeCount(); ++v) {
        const FileSystems::VolumeImpl& volume = *volumes.volume(v)->impl();
        const uint64_t start = volume.fileSystemInfo().FirstSector * 512;
        std::deque<const FileSystems::VolumeObjectImpl*> walk;
        if (volume.rootDirectory())
            walk.push_back(volume.rootDirectory());
        while (!walk.empty()) {
            const FileSystems::VolumeObjectImpl* object = walk.front();
            walk.pop_front();
            for (size_t c = 0; c < object->childCount(); ++c)
                walk.push_back(object->child(c));
            if (object->isDirectory())
                continue;
            uint64_t left = object->size();
            for (const Utils::Extent& extent : object->dataExtents()) {
                for (uint64_t at = extent.begin(); at < extent.end() && left > 0;) {
                    const uint32_t piece = uint32_t(std::min<uint64_t>({0x40000, extent.end() - at, left}));
                    if (const uint8_t* data = fileView.getData(start + at, piece))
                        sum += discard(data, piece);
                    at += piece;
                    left -= piece;
                    bytes += piece;
                }
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    return bytes;
}

/// One engine scan of the image; the process's exit status says whether it succeeded.
int scanOnce(const fs::path& image)
{
    Log::globalThreshold.store(Log::llWarning);
    QM::Quillmark engine;
    if (const char* limit = std::getenv("KX_BENCH_CACHE_MB"))
        (void)engine.setCacheMemoryLimit(uint32_t(std::strtoul(limit, nullptr, 10)) << 20);
    (void)engine.addVirtualDevice(image.string());
    (void)engine.rescanDevices();
    CountingHandler handler;
    engine.setEventHandler(&handler);
    (void)engine.setFileSystemScan(true);
    (void)engine.setAnalysisDepth(1);
    (void)engine.setScannerMode(1);
    const bool scanned = engine.getVirtualDeviceCount() == 1 && engine.scan(engine.getVirtualDevice(0)) == ErrorCodes::resOK;
    engine.setEventHandler(nullptr);
    return scanned ? 0 : 1;
}

/// The peak resident memory, in MiB, of a fresh process of this program that runs one engine
/// scan (a forked child would count its parent's pages too); 0 when it failed.
double enginePeakResidentMiB(const fs::path& image)
{
    const pid_t child = fork();
    if (child == 0) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        execl(self.c_str(), self.c_str(), kScanOnceArgument, image.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return double(usage.ru_maxrss) / 1024.0;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_EngineFileSystemScan(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llWarning);
    const fs::path image = benchImage();
    if (image.empty()) {
        state.SkipWithError("the bench card could not be made");
        return;
    }
    QM::Quillmark engine;
    (void)engine.addVirtualDevice(image.string());
    (void)engine.rescanDevices();
    QM::Device* device = engine.getVirtualDevice(0);
    double engineTime = 0, referenceTime = 0;
    CountingHandler handler;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const uint64_t referenceBytes = referencePass(image);
        referenceTime += seconds(start);

        handler = CountingHandler();
        engine.setEventHandler(&handler);
        (void)engine.setFileSystemScan(true);
        (void)engine.setDeletedOnly(false);
        (void)engine.setAnalysisDepth(1);
        (void)engine.setScannerMode(1);
        start = std::chrono::steady_clock::now();
        if (engine.scan(device) != ErrorCodes::resOK)
            state.SkipWithError("the scan failed");
        const double elapsed = seconds(start);
        engineTime += elapsed;
        state.SetIterationTime(elapsed);
        engine.setEventHandler(nullptr);
        state.counters["reference_bytes"] = double(referenceBytes);
    }
    const double n = double(state.iterations());
    state.counters["files"] = double(handler.FFiles);
    state.counters["engine_s"] = engineTime / n;
    state.counters["reference_s"] = referenceTime / n;
    state.counters["ratio"] = engineTime / referenceTime;
    state.counters["peak_rss_mib"] = peakResidentMiB();
    state.counters["engine_peak_rss_mib"] = enginePeakResidentMiB(image);
    state.counters["cache_limit_mib"] = double(engine.getCacheMemoryLimit() >> 20);
    state.SetBytesProcessed(int64_t(handler.FBytes) * int64_t(state.iterations()));
}
BENCHMARK(BM_EngineFileSystemScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

/// The content reference: the content analyzer alone over a cache view of the image, every type
/// enabled, taking the found files. Answers the found files.
uint64_t analyzerPass(const fs::path& image)
{
    auto manager = Devices::DeviceManager::create();
    std::unique_ptr<Utils::BlockReader> reader;
    if (manager->addVirtualDevice(image.c_str(), 0, 0, 512) != ErrorCodes::resOK ||
        manager->virtualDevice(0)->createBlockReader(reader) != ErrorCodes::resOK)
        return 0;
    auto cache = std::make_shared<DeviceUtils::BlockReaderCacheNew>(std::move(reader), 0x100000);
    cache->FMemoryLimit = QM::QuillmarkImpl::kDefaultCacheMemoryLimit;
    cache->FReadAheadChunks = 4;
    DeviceUtils::BlockReaderCacheViewNew view(cache.get());
    ContentRecognition::ContentAnalyzer analyzer;
    uint64_t found = 0;
    if (analyzer.startScan(&view, 0, view.blockCount(), 0, 1) == ErrorCodes::resOK) {
        ContentRecognition::FoundFile file;
        while (!analyzer.isFinished() && analyzer.scanNextBlock() == ErrorCodes::resOK)
            while (analyzer.takeFoundFile(file))
                ++found;
    }
    (void)analyzer.stopScan();
    return found;
}

void BM_EngineContentScan(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llWarning);
    const fs::path image = benchImage();
    if (image.empty()) {
        state.SkipWithError("the bench card could not be made");
        return;
    }
    QM::Quillmark engine;
    (void)engine.addVirtualDevice(image.string());
    (void)engine.rescanDevices();
    double engineTime = 0, referenceTime = 0;
    uint64_t referenceFiles = 0;
    CountingHandler handler;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        referenceFiles = analyzerPass(image);
        referenceTime += seconds(start);

        handler = CountingHandler();
        engine.setEventHandler(&handler);
        (void)engine.setFileSystemScan(false);
        (void)engine.setOverlappingScan(true);
        start = std::chrono::steady_clock::now();
        if (engine.scan(engine.getVirtualDevice(0)) != ErrorCodes::resOK)
            state.SkipWithError("the scan failed");
        const double elapsed = seconds(start);
        engineTime += elapsed;
        state.SetIterationTime(elapsed);
        engine.setEventHandler(nullptr);
    }
    const double n = double(state.iterations());
    state.counters["files"] = double(handler.FFiles);
    state.counters["reference_files"] = double(referenceFiles);
    state.counters["engine_s"] = engineTime / n;
    state.counters["reference_s"] = referenceTime / n;
    state.counters["ratio"] = engineTime / referenceTime;
    state.SetBytesProcessed(int64_t(fs::file_size(image)) * int64_t(state.iterations()));
}
BENCHMARK(BM_EngineContentScan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == kScanOnceArgument)
        return scanOnce(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
