// One periodic update of the GUI controller outside a flow (no splash, no listener): target at
// most 20 microseconds. Needs a display: xvfb-run -a build/bench/bench_GUITickBench

#include "Application/GUIController.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

void BM_PeriodicUpdate(benchmark::State& state)
{
    const auto home = std::filesystem::temp_directory_path() / ("kx-tick-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    {
        Application::GUIController controller;
        controller.initialize();
        controller.getTimer().Stop();
        for (auto _ : state)
            controller.periodicUpdate();
    }
    std::filesystem::remove_all(home);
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
