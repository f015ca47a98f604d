// Text lookups through the translation manager against plain references measured in the same
// run. Targets: a literal string at most 5 times a std::map<std::string, std::string> lookup
// of the same id; a text of three variables at most 10 times that lookup; a code token at
// most 1.5 times luaL_loadbuffer plus lua_pcall of the same chunk done directly. The sandbox
// cases show how long code that never ends on its own runs before its limit ends it (target:
// below one second each).

#include "LUA/LUAVM.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Translation/TranslationManager.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace
{

constexpr int kStringCount = 2000;
const std::string kLiteralId = "DialogSave.OutOfSpaceTitle";
const std::string kVariablesId = "DialogProperties.DeviceSummary";
const std::string kCodeId = "Generic.Computed";
const std::string kCode = "return string.format('%d files', Count * 2)";

std::string idOf(int index)
{
    return "Dialog" + std::to_string(index % 40) + ".String" + std::to_string(index);
}

/// A manager with one English translation of a few thousand strings, and the same ids in a
/// plain map.
struct Fixture
{
    Fixture()
    {
        // An empty folder gives the built-in English translation to fill.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kx-translate-bench";
        std::filesystem::create_directories(folder);
        (void)FManager.startup(folder.string(), true);
        (void)FManager.selectEnglish();
        Translation::Translation& english = *FManager.findTranslation("en");
        for (int i = 0; i < kStringCount; ++i) {
            const std::string text = "Some visible text number " + std::to_string(i);
            (void)english.setString(idOf(i), text);
            FReference.emplace(idOf(i), text);
        }
        (void)english.setString(kLiteralId, "Not enough space on the target");
        FReference.emplace(kLiteralId, "Not enough space on the target");
        (void)english.setString(kVariablesId, "$(Vendor) $(Model) ($(Size))");
        (void)english.setString(kCodeId, "${" + kCode + "}");
        FVariables.set("Vendor", "SanDisk");
        FVariables.set("Model", "Ultra microSDXC");
        FVariables.set("Size", "64 GB");
        FVariables.set("Count", "21");
    }

    Translation::TranslationManager FManager{nullptr};
    std::map<std::string, std::string> FReference;
    Translation::VariableSet FVariables;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_MapLookupReference(benchmark::State& state)
{
    const auto& reference = fixture().FReference;
    for (auto _ : state)
        benchmark::DoNotOptimize(reference.find(kLiteralId)->second.data());
}
BENCHMARK(BM_MapLookupReference);

void BM_TranslateLiteral(benchmark::State& state)
{
    Fixture& f = fixture();
    const Translation::VariableSet none;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.FManager.translate(kLiteralId, none).data());
}
BENCHMARK(BM_TranslateLiteral);

void BM_TranslateThreeVariables(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.FManager.translate(kVariablesId, f.FVariables).data());
}
BENCHMARK(BM_TranslateThreeVariables);

void BM_LuaDirectReference(benchmark::State& state)
{
    Fixture& f = fixture();
    std::string chunk = "function oneShotFunction()\n";
    f.FManager.FGlobalVariables.appendLuaPrologue(chunk);
    f.FVariables.appendLuaPrologue(chunk);
    chunk += kCode + "\n\nend\n";
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), nullptr) != 0 || lua_pcall(lua, 0, 0, 0) != 0)
            state.SkipWithError("the reference chunk failed");
        lua_settop(lua, 0);
    }
    lua_close(lua);
}
BENCHMARK(BM_LuaDirectReference);

void BM_TranslateCode(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.FManager.translate(kCodeId, f.FVariables).data());
}
BENCHMARK(BM_TranslateCode);

// Code that would run for ever or exhaust memory, ended by the instruction limit or the cap.
const char* const kSandboxCases[] = {
    "return string.rep('x', 2^30)",
    "local t = {} for i = 1, 1e9 do t[i] = i end return #t",
    "while true do end",
    "local function f() return f() end return f()",
    "local function f() return 1 + f() end return f()",
    "while true do pcall(function() while true do end end) end",
    "while true do pcall(function() local t = {} for i = 1, 1e9 do t[i] = i end end) end",
};

void BM_SandboxCase(benchmark::State& state)
{
    // Each run logs its error; the lines would drown the figures.
    Log::globalThreshold.store(Log::llError + 1);
    LUA::LUAVM vm;
    const char* code = kSandboxCases[state.range(0)];
    state.SetLabel(code);
    std::string result;
    for (auto _ : state)
        if (vm.oneShotFunction(code, result))
            state.SkipWithError("the case ended without an error");
}
BENCHMARK(BM_SandboxCase)->DenseRange(0, std::size(kSandboxCases) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
