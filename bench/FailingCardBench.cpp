// Scans of the 1 GiB FAT32 bench card (tests/fixtures/make-engine-images.sh, "bench") held in
// memory, with 2048 blocks (1 MiB) that fail after 200 ms each, as a dying card's do:
//
//   BM_FailingCard/<path>/<where>  the engine's whole scan through its facade, <path> content or
//                  file-system (normal), <where> clean, free space (the blocks belong to no file),
//                  photo (the blocks lie inside one photo). Targets: free space costs close to
//                  the clean scan (no block of it is read again for a file); photo stays within
//                  the clean scan + the time per bad area for reading again (10 s) + the first
//                  pass over the two chunks (about 2 s each).
//   BM_CancelLatency/<path>  64 MiB that fail after 200 ms each; the scan is cancelled 0.7 s
//                  after its first failed read. Target: scan() returns within 1 s of the cancel.
//
// Counters: seconds of the scan, failed reads, blocks reported unreadable, files saved
// incomplete because of them. The card is made once into $KX_BENCH_DIR (default
// /var/tmp/kx-engine-bench) and kept there.

#include "CountingHandler.h"
#include "EngineTestSupport.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "QM/Quillmark.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using KxEngineTest::MemoryDeviceManager;
using KxEngineTest::MemoryDisk;

constexpr uint64_t kMiB = 1 << 20;
constexpr auto kFailureDelay = std::chrono::milliseconds(200);
constexpr const char* kCard = "bench-fat32-1g.img";

fs::path benchFolder()
{
    const char* dir = std::getenv("KX_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path("/var/tmp/kx-engine-bench");
}

/// The card's bytes, made once; empty when the script failed.
const std::vector<uint8_t>& cardBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        const std::string script = std::string(KX_SOURCE_DIR) + "/tests/fixtures/make-engine-images.sh";
        const std::string command = "bash '" + script + "' '" + benchFolder().string() + "' bench";
        if (std::system(command.c_str()) != 0)
            return std::vector<uint8_t>();
        return MemoryDisk::fromFile(benchFolder() / kCard)->FBytes;
    }();
    return bytes;
}

/// The card offset of the photo whose first block starts with the payload's first block.
uint64_t photoOffset(const std::string& payload)
{
    std::ifstream in(benchFolder() / "bench-payload" / payload, std::ios::binary);
    std::vector<uint8_t> head(512);
    in.read(reinterpret_cast<char*>(head.data()), 512);
    MemoryDisk disk(512, cardBytes());
    return uint64_t(std::max<int64_t>(disk.findBlockWith(head), 0));
}

struct Outcome
{
    double FSeconds = 0;
    uint64_t FFailedReads = 0;
    uint64_t FUnreadableBlocks = 0;
    uint64_t FUnreadableFiles = 0;
    double FCancelLatency = -1;
};

/// One scan over the card with the bad range; with cancelAfterFirstFailure, cancelled 0.7 s after
/// the first failed read.
Outcome scanCard(bool fileSystem, uint64_t badBegin, uint64_t badEnd, bool cancelAfterFirstFailure = false)
{
    auto disk = std::make_shared<MemoryDisk>(512, cardBytes());
    if (badEnd > badBegin)
        disk->addBadRange(badBegin, badEnd);
    disk->FFailureDelay = kFailureDelay;
    MemoryDeviceManager manager;
    manager.add(kCard, disk);
    QM::Quillmark engine(&manager);
    (void)engine.rescanDevices();
    (void)engine.setFileSystemScan(fileSystem);
    (void)engine.setAnalysisDepth(1);
    (void)engine.setScannerMode(1);
    KxBench::CountingHandler handler;
    engine.setEventHandler(&handler);

    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> ended;
    std::thread scanning([&] {
        (void)engine.scan(engine.findVirtualDevice(kCard));
        ended.set_value(std::chrono::steady_clock::now());
    });
    std::chrono::steady_clock::time_point cancelled{};
    if (cancelAfterFirstFailure) {
        while (disk->FFailedReads.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        cancelled = std::chrono::steady_clock::now();
        (void)engine.cancelScan();
    }
    const auto end = ended.get_future().get();
    scanning.join();
    outcome.FSeconds = std::chrono::duration<double>(end - start).count();
    if (cancelAfterFirstFailure)
        outcome.FCancelLatency = std::chrono::duration<double>(end - cancelled).count();
    outcome.FFailedReads = disk->FFailedReads.load();
    outcome.FUnreadableBlocks = handler.FUnreadableBlocks;
    outcome.FUnreadableFiles = engine.getScanSummary().FUnreadableFiles;
    engine.setEventHandler(nullptr);
    return outcome;
}

enum EWhere
{
    wClean,
    wFreeSpace,
    wPhoto,
};

void BM_FailingCard(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError);
    if (cardBytes().empty()) {
        state.SkipWithError("the bench card could not be made");
        return;
    }
    const bool fileSystem = state.range(0) != 0;
    const EWhere where = EWhere(state.range(1));
    uint64_t begin = 0, end = 0;
    if (where == wFreeSpace) {
        // The card is filled to about 800 MiB from its start: 1000 MiB is free space.
        begin = 1000 * kMiB;
        end = begin + kMiB;
    } else if (where == wPhoto) {
        // The largest of the payload's photos (2560 x 1920), from 64 KiB into it.
        begin = photoOffset("P24.JPG") + 64 * 1024;
        end = begin + kMiB;
    }
    Outcome outcome;
    for (auto _ : state) {
        outcome = scanCard(fileSystem, begin, end);
        state.SetIterationTime(outcome.FSeconds);
    }
    state.counters["seconds"] = outcome.FSeconds;
    state.counters["failed_reads"] = double(outcome.FFailedReads);
    state.counters["unreadable_blocks"] = double(outcome.FUnreadableBlocks);
    state.counters["unreadable_files"] = double(outcome.FUnreadableFiles);
}

void BM_CancelLatency(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError);
    if (cardBytes().empty()) {
        state.SkipWithError("the bench card could not be made");
        return;
    }
    const bool fileSystem = state.range(0) != 0;
    Outcome outcome;
    for (auto _ : state) {
        outcome = scanCard(fileSystem, 24 * kMiB, 88 * kMiB, true);
        state.SetIterationTime(outcome.FCancelLatency);
    }
    state.counters["cancel_latency_s"] = outcome.FCancelLatency;
    state.counters["failed_reads"] = double(outcome.FFailedReads);
}

BENCHMARK(BM_FailingCard)
    ->ArgNames({"file_system", "where"})
    ->ArgsProduct({{0, 1}, {wClean, wFreeSpace, wPhoto}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_CancelLatency)->ArgNames({"file_system"})->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
