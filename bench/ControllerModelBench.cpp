// The controller model without windows:
//   - the device rescan against the engine's own rescan of the same devices, same run (target:
//     at most 1.2x);
//   - the limited drain of scan events of one 50 ms tick, against a scan that has always more
//     events ready (targets: at least 1,000 events per tick, that is 20,000 per second, and no
//     tick longer than 10 ms). The counters report events per tick and the longest tick.
// Runs in a fresh home below the temporary folder, on the default OEM data.

#include "Application/Controller.h"
#include "BenchHome.h"
#include "QM/Quillmark.h"
#include "QMApp/ControllerModel.h"
#include "QMApp/ScanThreadEvent.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

/// The model over a scan that always has the next event ready, as a fast card would.
class BenchController : public Application::Controller, public QMApp::ControllerModel
{
public:
    BenchController() : ControllerModel(static_cast<Application::Controller&>(*this))
    {
        initEngine();
        initSettings();
    }
    ~BenchController() override { shutdownScratchSpace(); }
    int64_t FHandled = 0;

protected:
    QMApp::ScanThreadEvent* takeScanEvent() override
    {
        auto* event = new QMApp::ScanThreadEventFileRecoverableContent();
        event->FName = "IMG_0001.JPG";
        event->FWorkFileName = "/tmp/work";
        return event;
    }
    void handleScanThreadEvent(QMApp::ScanThreadEvent& event) override
    {
        benchmark::DoNotOptimize(&event);
        ++FHandled;
    }
};

void BM_RescanDevices(benchmark::State& state)
{
    KxBench::BenchHome home("kx-model-bench");
    BenchController controller;
    for (auto _ : state)
        controller.rescanDevices();
    state.counters["devices"] = static_cast<double>(controller.allDevices().size());
}
BENCHMARK(BM_RescanDevices)->Unit(benchmark::kMillisecond);

/// The reference: the engine's own rescan of the same machine.
void BM_EngineRescanDevices(benchmark::State& state)
{
    QM::Quillmark engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.rescanDevices());
}
BENCHMARK(BM_EngineRescanDevices)->Unit(benchmark::kMillisecond);

void BM_LimitedDrainOfOneTick(benchmark::State& state)
{
    KxBench::BenchHome home("kx-model-bench");
    BenchController controller;
    double longest = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        controller.drainScanEvents(true);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
        ++ticks;
    }
    state.counters["events_per_tick"] = static_cast<double>(controller.FHandled) / static_cast<double>(ticks);
    state.counters["events_per_s_at_50ms"] = static_cast<double>(controller.FHandled) / static_cast<double>(ticks) * 20;
    state.counters["longest_tick_ms"] = longest;
}
BENCHMARK(BM_LimitedDrainOfOneTick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
