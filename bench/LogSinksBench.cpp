// One log line through the program's sink set-up, beside a lone debug-log file sink in the same
// run. Targets: the multiplex sink with the hold sink inside (the start-up, before the debug
// log is known) costs at most 1.5 times the lone file sink; the multiplex sink once the file
// sink took over at most 1.1 times.

#include "Log/GlobalDispatcher.h"
#include "Log/Log.h"
#include "Log/LogDispatcherFile.h"
#include "Log/LogDispatcherHold.h"
#include "Log/LogDispatcherMultiplex.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace
{

std::string benchFile()
{
    return (std::filesystem::temp_directory_path() / ("kx-log-bench-" + std::to_string(::getpid()) + ".log")).string();
}

void logLines(benchmark::State& state, const std::shared_ptr<Log::LogDispatcher>& sink)
{
    const auto previous = Log::globalDispatcher();
    Log::setGlobalDispatcher(sink);
    int64_t n = 0;
    for (auto _ : state)
        KX_LOG_GLOBAL(Log::llDebug) << "Copying extent " << Log::kv("Begin", n++) << Log::kv("Length", 65536);
    Log::setGlobalDispatcher(previous);
    state.SetItemsProcessed(state.iterations());
}

void BM_LoneFileSink(benchmark::State& state)
{
    const std::string path = benchFile();
    logLines(state, std::make_shared<Log::LogDispatcherFile>(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoneFileSink);

void BM_MultiplexWithHold(benchmark::State& state)
{
    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    multiplex->add(std::make_shared<Log::LogDispatcherHold>());
    logLines(state, multiplex);
}
BENCHMARK(BM_MultiplexWithHold);

void BM_MultiplexWithFile(benchmark::State& state)
{
    const std::string path = benchFile();
    auto multiplex = std::make_shared<Log::LogDispatcherMultiplex>();
    multiplex->add(std::make_shared<Log::LogDispatcherFile>(path));
    logLines(state, multiplex);
    std::filesystem::remove(path);
}
BENCHMARK(BM_MultiplexWithFile);

}  // namespace

BENCHMARK_MAIN();
