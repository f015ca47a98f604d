// The flows on a 256 MiB camera card (the flows tests' make-card-image.sh), under a display
// (xvfb-run -a build/bench/bench_FlowsBench), all in one run:
//   - BM_UndeleteFlow: the undelete flow from Start (the pending action) until the save dialog
//     has closed and the results window shows what was saved, against
//     BM_ReferenceTskRecover: `tsk_recover -e` of the same image into a fresh folder.
//     Target: at most 3x the reference.
//   - BM_PhotoFlow: the photo recovery flow the same way, against
//     BM_ReferenceEngineScan: the engine's content scan of the image without any window (the
//     controller's scan driven by its periodic update every 50 ms, as the timer would).
//     Target: at most 1.3x the reference.
// The card, the scratch space and the saved files go to $KX_BENCH_DIR (default
// /var/tmp/kx-flows-bench); each iteration saves into a folder of its own, removed untimed.

#include "Application/KXController.h"
#include "Application/KestrelixApp.h"
#include "BenchHome.h"
#include "QM/Device.h"
#include "QMApp/ScanResult.h"
#include "QMApp/WorkDirectories.h"
#include "UI/WindowScanResult.h"
#include "UI/WindowSetup.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

fs::path benchDir()
{
    const char* dir = std::getenv("KX_BENCH_DIR");
    return dir ? fs::path(dir) : fs::path("/var/tmp/kx-flows-bench");
}

fs::path cardImage()
{
    static const fs::path image = [] {
        const fs::path out = benchDir() / "card";
        const std::string script = std::string(KX_SOURCE_DIR) + "/app/tests/fixtures/make-card-image.sh";
        if (std::system(("bash '" + script + "' '" + out.string() + "' 256").c_str()) != 0)
            return fs::path();
        return out / "card.img";
    }();
    return image;
}

/// The controller without message boxes: every question answered Yes, every message OK.
class BenchController : public KXController
{
public:
    int showMessage(const std::wstring&, const std::wstring&, int buttons, wxWindow*) override
    {
        return (buttons & kYes) ? kYes : kOK;
    }
};

/// The controller on the default data in a fresh home, the card selected, the scratch space
/// in the bench folder.
struct Rig
{
    Rig() : FHome("kx-flows-bench")
    {
        FController = std::make_unique<BenchController>();
        FController->initialize();
        FController->rescanDevicesNow();
        const fs::path scratch = benchDir() / "scratch";
        fs::create_directories(scratch);
        QMApp::WorkDirectories& work = FController->getWorkDirectories();
        work.initVolumeList({{scratch.string()}});
        work.loadSettings(scratch.string() + "|" + scratch.string() + "|true|1");
        work.setMinimumFreeBytes(0);
        if (QM::Device* device = QMApp::ControllerModel::addImageFile(cardImage().string()))
            QMApp::ControllerModel::setSelectedDevice(device->getIdentifier());
    }
    KxBench::BenchHome FHome;
    std::unique_ptr<BenchController> FController;
};

Rig* gRig = nullptr;

fs::path freshSaveFolder()
{
    const fs::path saved = benchDir() / "saved";
    fs::remove_all(saved);
    fs::create_directories(saved);
    QMApp::ControllerModel::setSaveDirectory(saved.string());
    return saved;
}

/// One flow of the mode, from the pending action to the results window; the window is closed
/// afterwards (untimed).
void runFlow(benchmark::State& state, int mode)
{
    if (cardImage().empty()) {
        state.SkipWithError("the card could not be made");
        return;
    }
    KXController& controller = *gRig->FController;
    size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshSaveFolder();
        controller.setMode(mode);
        state.ResumeTiming();
        controller.requestPendingAction();
        controller.runPendingAction();
        state.PauseTiming();
        items = controller.getScanResult()->items().size();
        controller.returnToWizard();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
}

void BM_UndeleteFlow(benchmark::State& state) { runFlow(state, KXController::kModeUndelete); }
BENCHMARK(BM_UndeleteFlow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceTskRecover(benchmark::State& state)
{
    if (cardImage().empty()) {
        state.SkipWithError("the card could not be made");
        return;
    }
    const fs::path out = benchDir() / "tsk";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        if (std::system(("tsk_recover -e '" + cardImage().string() + "' '" + out.string() + "' >/dev/null").c_str()) != 0)
            state.SkipWithError("tsk_recover failed");
    }
    fs::remove_all(out);
}
BENCHMARK(BM_ReferenceTskRecover)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhotoFlow(benchmark::State& state) { runFlow(state, KXController::kModePhotos); }
BENCHMARK(BM_PhotoFlow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceEngineScan(benchmark::State& state)
{
    if (cardImage().empty()) {
        state.SkipWithError("the card could not be made");
        return;
    }
    KXController& controller = *gRig->FController;
    for (QMApp::EDataTypeCategory category : {QMApp::dtcVideo, QMApp::dtcAudio, QMApp::dtcOther})
        controller.setCategoryEnabled(category, false);
    controller.setCategoryEnabled(QMApp::dtcImage, true);
    controller.applyEnabledCategories();
    controller.setScanMode(QMApp::smContentOverlapping);
    for (auto _ : state) {
        state.PauseTiming();
        freshSaveFolder();
        controller.getScanResult()->clear();
        state.ResumeTiming();
        controller.startScan();
        while (controller.isScanning()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            controller.updateScan();
        }
    }
    controller.getScanResult()->clear();
}
BENCHMARK(BM_ReferenceEngineScan)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    wxEntryCleanup();
    return 0;
}
