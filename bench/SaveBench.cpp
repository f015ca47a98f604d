// The save step of 2000 work files (4 KiB to 8 MiB, about 1 GiB in all) from a disk folder to a
// tmpfs, against a reference in the same run: "cp -r" of the same files and "sync". Goal: the
// save thread takes at most 1.10 times the reference. A save within one file system is timed
// too: renames that read no data.
//
// The tmpfs is mounted in a mount namespace of the benchmark's own (needs root). The work files
// are made in $KX_BENCH_DIR (default /var/tmp/kx-save-bench) and made again for every run, since
// saving moves or deletes them.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "QMApp/SaveThread.h"
#include "QMApp/SaveThreadEvent.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/mount.h>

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

constexpr int kFiles = 2000;

fs::path benchDir()
{
    const char* dir = std::getenv("KX_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path("/var/tmp/kx-save-bench");
}

/// Sizes from 4 KiB to 8 MiB, spread so that they add up to about 1 GiB.
std::vector<uint64_t> fileSizes()
{
    std::mt19937_64 random(28);
    std::vector<uint64_t> sizes;
    for (int i = 0; i < kFiles; ++i) {
        // Mostly photo-sized, some small, a few large.
        const uint64_t kind = random() % 10;
        const uint64_t size = kind < 2 ? 4096 + random() % (64 << 10)
                              : kind < 9 ? (128 << 10) + random() % (768 << 10)
                                         : (4 << 20) + random() % (4 << 20);
        sizes.push_back(size);
    }
    return sizes;
}

/// Writes the work files into folder; returns their paths.
std::vector<fs::path> makeWorkFiles(const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    std::vector<char> block(8 << 20);
    std::mt19937 random(7);
    for (char& c : block)
        c = char(random());
    int i = 0;
    for (uint64_t size : fileSizes()) {
        char name[32];
        std::snprintf(name, sizeof name, "QM%016X", i++);
        paths.push_back(folder / name);
        std::ofstream out(paths.back(), std::ios::binary);
        out.write(block.data() + (size_t(i) * 4096) % (block.size() - size + 1), std::streamsize(size));
    }
    (void)std::system("sync");
    return paths;
}

bool mountTmpfs(const fs::path& where)
{
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    fs::create_directories(where);
    return privateMounts && ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=3g") == 0;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// Saves every work file into target with a save thread and waits for the last event.
double saveAll(const std::vector<fs::path>& sources, const fs::path& target)
{
    fs::create_directories(target);
    const auto begin = std::chrono::steady_clock::now();
    QMApp::SaveThread saver;
    if (!saver.start())
        return -1;
    for (const fs::path& source : sources)
        saver.queueSave(source.string(), (target / (source.filename().string() + ".jpg")).string());
    size_t ended = 0;
    while (ended < sources.size()) {
        while (QMApp::SaveThreadEvent* event = saver.takeEvent()) {
            ended += event->FKind != QMApp::steFileSaveStarted;
            delete event;
        }
        // The controller's timer takes events every 50 ms; a shorter poll keeps the wait from
        // rounding the measurement up.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    (void)std::system("sync");
    return seconds(begin);
}

void BM_SaveAcrossFileSystems(benchmark::State& state)
{
    const fs::path ram = benchDir() / "tmpfs";
    if (!mountTmpfs(ram)) {
        state.SkipWithError("a tmpfs cannot be mounted here (needs root)");
        return;
    }
    double reference = 0;
    double saved = 0;
    for (auto _ : state) {
        const std::vector<fs::path> sources = makeWorkFiles(benchDir() / "work");
        fs::remove_all(ram / "reference");
        fs::remove_all(ram / "saved");
        const auto begin = std::chrono::steady_clock::now();
        const std::string copy = "cp -r '" + (benchDir() / "work").string() + "' '" + (ram / "reference").string() +
                                 "' && sync";
        if (std::system(copy.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
        const double referenceTime = seconds(begin);
        const double saveTime = saveAll(sources, ram / "saved");
        reference += referenceTime;
        saved += saveTime;
        state.SetIterationTime(saveTime);
    }
    state.counters["reference_s"] = reference / double(state.iterations());
    state.counters["ratio"] = saved / reference;
    (void)::umount2(ram.c_str(), MNT_DETACH);
}
BENCHMARK(BM_SaveAcrossFileSystems)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_SaveWithinOneFileSystem(benchmark::State& state)
{
    for (auto _ : state) {
        const std::vector<fs::path> sources = makeWorkFiles(benchDir() / "work");
        fs::remove_all(benchDir() / "moved");
        state.SetIterationTime(saveAll(sources, benchDir() / "moved"));
    }
}
BENCHMARK(BM_SaveWithinOneFileSystem)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    Log::globalThreshold.store(Log::llWarning);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(benchDir() / "work");
    fs::remove_all(benchDir() / "moved");
    return 0;
}
