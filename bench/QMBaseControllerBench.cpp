// The controller layer above the model (xvfb-run -a build/bench/bench_QMBaseControllerBench):
//   - BM_DeviceIconPerDevice: `DeviceIcons::getIcon` with the default icon table, once per
//     device of this machine and once without a device (the image-file row). The counter
//     "per_device" is the figure (target: at most 50 us).
//   - BM_SaveStep/<across>: the save step of 500 work files of 2 MiB, from startSave to the
//     last completion handled (events drained every millisecond), against the reference
//     BM_ReferenceMove/<across> on the same files in the same run: std::filesystem::rename
//     within one file system (across=0, work files and target on the disk), copy_file and
//     remove across two (across=1, work files on the disk, target on the /dev/shm tmpfs).
//     Target: at most 1.2x the reference.
// Work files are made in $KX_BENCH_DIR (default /var/tmp/kx-ctl-save-bench) and made again
// for every iteration, since saving moves them; that time is not counted.

#include "Application/KestrelixApp.h"
#include "BenchHome.h"
#include "Files/File.h"
#include "FileInf/FileInformation.h"
#include "QM/Device.h"
#include "QMApp/DeviceIcons.h"
#include "QMApp/QMBaseController.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanResultItem.h"
#include "QMApp/ScanThreadEvent.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

constexpr int kFiles = 500;
constexpr size_t kFileSize = 2 << 20;

fs::path benchDir()
{
    const char* dir = std::getenv("KX_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path("/var/tmp/kx-ctl-save-bench");
}

fs::path targetDir(bool across)
{
    return across ? fs::path("/dev/shm/kx-ctl-save-bench-" + std::to_string(::getpid())) : benchDir() / "saved";
}

/// The controller on the default data in a fresh home below the temporary folder.
struct Rig
{
    Rig() : FHome("kx-qmbase-bench")
    {
        FController = std::make_unique<QMApp::QMBaseController>();
        FController->initialize();
        FController->setShowAllDevices(true);
        FController->rescanDevices();
    }
    KxBench::BenchHome FHome;
    std::unique_ptr<QMApp::QMBaseController> FController;
};

Rig* gRig = nullptr;

void BM_DeviceIconPerDevice(benchmark::State& state)
{
    QMApp::DeviceIcons& icons = *gRig->FController->getDeviceIcons();
    std::vector<const QM::Device*> devices{nullptr};
    for (const QM::Device* device : gRig->FController->allDevices())
        devices.push_back(device);
    for (auto _ : state)
        for (const QM::Device* device : devices)
            benchmark::DoNotOptimize(icons.getIcon(device));
    state.counters["devices"] = static_cast<double>(devices.size());
    // Seconds per device, shown with its SI prefix ("3.0u" is 3 us).
    state.counters["per_device"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(devices.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeviceIconPerDevice)->Unit(benchmark::kMicrosecond);

/// Writes the work files into the work folder (distinct bytes per file); answers their paths.
std::vector<fs::path> makeWorkFiles()
{
    const fs::path folder = benchDir() / "work";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<char> block(kFileSize + kFiles * 64);
    std::mt19937 random(36);
    for (char& c : block)
        c = static_cast<char>(random());
    std::vector<fs::path> paths;
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(folder / ("QM" + std::to_string(i)));
        std::ofstream out(paths.back(), std::ios::binary);
        out.write(block.data() + i * 64, static_cast<std::streamsize>(kFileSize));
    }
    return paths;
}

void freshTarget(bool across)
{
    fs::remove_all(targetDir(across));
    fs::create_directories(targetDir(across));
}

/// The work files as recovered items of the scan result, as the scan thread leaves them.
void announce(QMApp::ScanResult& result, const std::vector<fs::path>& work)
{
    result.clear();
    for (const fs::path& path : work) {
        QMApp::ScanThreadEventFileRecoverableContent found;
        found.FName = path.filename().string() + ".BIN";
        found.FWorkFileName = path.string();
        result.handleScanThreadEvent(found);
        auto file = std::make_unique<Files::File>(path.string());
        (void)file->open(false);
        QMApp::ScanThreadEventFileRecoveryCompleted done(std::move(file), std::make_unique<FileInf::FileInformation>(),
                                                         path.string(), false);
        result.handleScanThreadEvent(done);
    }
}

void BM_SaveStep(benchmark::State& state)
{
    const bool across = state.range(0) != 0;
    QMApp::QMBaseController& controller = *gRig->FController;
    QMApp::ControllerModel::setSaveDirectory(targetDir(across).string());
    uint32_t saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshTarget(across);
        announce(*controller.getScanResult(), makeWorkFiles());
        ::sync();
        state.ResumeTiming();
        controller.startSave();
        while (controller.isSaving()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            controller.drainSaveEvents();
        }
        saved = controller.getSavedCount();
    }
    state.counters["saved"] = saved;
    state.counters["MiB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles * 2,
                                                     benchmark::Counter::kIsRate);
    controller.getScanResult()->clear();
    fs::remove_all(targetDir(across));
}
BENCHMARK(BM_SaveStep)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceMove(benchmark::State& state)
{
    const bool across = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshTarget(across);
        const std::vector<fs::path> work = makeWorkFiles();
        ::sync();
        state.ResumeTiming();
        for (const fs::path& path : work) {
            const fs::path target = targetDir(across) / (path.filename().string() + ".BIN");
            if (across) {
                fs::copy_file(path, target);
                fs::remove(path);
            } else {
                fs::rename(path, target);
            }
        }
    }
    state.counters["MiB_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles * 2,
                                                     benchmark::Counter::kIsRate);
    fs::remove_all(targetDir(across));
}
BENCHMARK(BM_ReferenceMove)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    KestrelixApp::registerImageHandlers();
    benchmark::Initialize(&argc, argv);
    {
        Rig rig;
        gRig = &rig;
        benchmark::RunSpecifiedBenchmarks();
        gRig = nullptr;
    }
    fs::remove_all(benchDir());
    wxEntryCleanup();
    return 0;
}
