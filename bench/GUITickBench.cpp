// One periodic update of the GUI controller outside a flow (no splash, no listener): target at
// most 20 microseconds. Needs a display: xvfb-run -a build/bench/bench_GUITickBench

#include "Application/GUIController.h"
#include "BenchHome.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

namespace
{

void BM_PeriodicUpdate(benchmark::State& state)
{
    KxBench::BenchHome home("kx-tick-bench");
    Application::GUIController controller;
    controller.initialize();
    controller.getTimer().Stop();
    for (auto _ : state)
        controller.periodicUpdate();
}
BENCHMARK(BM_PeriodicUpdate);

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    wxEntryCleanup();
    return 0;
}
