// Backup and wipe of a 1 GiB image-file device, against references in the same run on the
// same file system: "dd bs=4M conv=fsync" of the same file, and "dd if=/dev/zero bs=4M
// conv=fsync,notrunc" over it. Goal: each job reaches at least 0.9 times the throughput of
// its reference (both are timed with the flush to the disk).
//
// The files live in $KX_BENCH_DIR (default /var/tmp/kx-backup-bench).

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "QM/Quillmark.h"
#include "QMApp/BackupThread.h"
#include "QMApp/WipeThread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Equals 256 blocks of 4 MiB, the count the wipe reference passes to dd, so the two must change
// together.
constexpr uint64_t kDeviceBytes = 1ull << 30;

fs::path benchDir()
{
    const char* dir = std::getenv("KX_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path("/var/tmp/kx-backup-bench");
}

fs::path sourcePath() { return benchDir() / "device.img"; }
fs::path imagePath() { return benchDir() / "backup.img"; }

/// The 1 GiB device file of random bytes, made once.
void makeSource()
{
    // Only the size is checked: a file that a wipe has overwritten with zeros still has 1 GiB and
    // is kept as it is.
    if (fs::exists(sourcePath()) && fs::file_size(sourcePath()) == kDeviceBytes)
        return;
    fs::create_directories(benchDir());
    std::ofstream out(sourcePath(), std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(29);
    // 4 MiB hold 524288 words of 8 bytes, so 256 rounds of the loop below fill the file exactly.
    std::vector<uint64_t> chunk((4 << 20) / sizeof(uint64_t));
    for (uint64_t written = 0; written < kDeviceBytes; written += chunk.size() * sizeof(uint64_t)) {
        for (uint64_t& word : chunk)
            word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
    }
}

void run(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        // Removed before the clock starts, so deleting the last image is not timed and dd creates
        // its output anew.
        fs::remove(imagePath());
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the reference command failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDeviceBytes));
}

// Builds, starts and waits for a new Job in each iteration. The args are passed on as lvalues
// rather than forwarded, because a moved-from string or vector would reach the second iteration
// empty.
template <class Job, class... Args>
void runJob(benchmark::State& state, bool removeImage, Args&&... args)
{
    Log::globalThreshold.store(Log::llError);
    // Declared outside the loop so that it outlives the jobs, which are built on a device obtained
    // from it.
    QM::Quillmark engine;
    if (engine.addVirtualDevice(sourcePath().string()) != ErrorCodes::resOK ||
        engine.rescanDevices() != ErrorCodes::resOK) {
        state.SkipWithError("cannot list the device file");
        return;
    }
    QM::Device* device = engine.findVirtualDevice(sourcePath().c_str());
    for (auto _ : state) {
        if (removeImage)
            fs::remove(imagePath());
        // Construction and start of the job count towards its time, as starting the shell and dd
        // does in run().
        const auto start = std::chrono::steady_clock::now();
        Job job(*device, args...);
        if (!job.start()) {
            state.SkipWithError("cannot start the job");
            break;
        }
        // Polling in 1 ms steps can lengthen the measured time by about that much, which is small
        // beside moving 1 GiB.
        while (job.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const ErrorCodes::EResult result = job.getResult();
        // Taken before the job goes out of scope, so its destructor is not timed.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result != ErrorCodes::resOK)
            state.SkipWithError("the job failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDeviceBytes));
}

void BM_BackupDdReference(benchmark::State& state)
{
    makeSource();
    run(state, "dd status=none bs=4M conv=fsync if='" + sourcePath().string() + "' of='" + imagePath().string() + "'");
}

void BM_Backup(benchmark::State& state)
{
    makeSource();
    runJob<QMApp::BackupThread>(state, true, imagePath().string(), std::vector<std::string>(), std::string());
}

void BM_WipeDdReference(benchmark::State& state)
{
    makeSource();
    // /dev/zero has no end, so count=256 stops dd at 256 x 4 MiB = 1 GiB; notrunc makes it
    // overwrite the existing file in place instead of emptying it first.
    run(state, "dd status=none bs=4M count=256 conv=fsync,notrunc if=/dev/zero of='" + sourcePath().string() + "'");
}

void BM_Wipe(benchmark::State& state)
{
    makeSource();
    runJob<QMApp::WipeThread>(state, false, std::vector<std::string>(), std::string());
}

}  // namespace

// The backup pair is registered ahead of the wipe pair, so in a full run over a newly made source
// the backups read random bytes, not zeros.
BENCHMARK(BM_BackupDdReference)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WipeDdReference)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wipe)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
