// The controller's base layer: construction on the default OEM data and en.lng without windows
// (target: at most 50 ms), and 10,000 translations with two variables each (target: at most
// 20 ms). Runs in a fresh home below the temporary folder; the program folder must hold lng/
// (run bench_ControllerBench from the build tree's bench folder after building kx_translations,
// or copy it beside build/app).

#include "Application/Controller.h"
#include "BenchHome.h"
#include "Translation/VariableSet.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_ConstructAndDestroy(benchmark::State& state)
{
    KxBench::BenchHome home("kx-controller-bench");
    for (auto _ : state) {
        Application::Controller controller;
        benchmark::DoNotOptimize(controller.getTranslationManager());
    }
}
BENCHMARK(BM_ConstructAndDestroy)->Unit(benchmark::kMillisecond);

/// 10,000 translations of the id with two variables of the caller's.
void translations(benchmark::State& state, const char* id)
{
    KxBench::BenchHome home("kx-controller-bench");
    Application::Controller controller;
    Translation::VariableSet variables;
    variables.set("Size", "8011120640");
    variables.set("ShortAppVersion", "9.9");
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(controller.translateUTF8(id, variables));
    }
}

// "$[Generic.ProductName] $(ShortAppVersion)": a string reference and a variable.
void BM_TenThousandTranslations(benchmark::State& state) { translations(state, "WindowPlaceholder.Title"); }
BENCHMARK(BM_TenThousandTranslations)->Unit(benchmark::kMillisecond);

// "${return formatSize($(Size))}": a Lua call each time, for comparison.
void BM_TenThousandLuaTranslations(benchmark::State& state) { translations(state, "Generic.Size"); }
BENCHMARK(BM_TenThousandLuaTranslations)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
