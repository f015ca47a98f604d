// Scans of the slow card (engine/tests/fixtures/make-slow-card.sh: 1040 MiB FAT32, 16 KiB
// clusters, 68 photos and movies) held in memory, with the faults of the engine tests' slow
// card (SlowCard.h) and every failed read taking 200 ms or 1 s of real time, as on a dying card:
//
//   BM_SlowCard/fault:<n>/delay_ms:<d>  one scan through the engine's facade. Counters: seconds
//                  of the scan, failed reads, files found, saved, complete, byte-identical to
//                  their originals, incomplete, not saved, the blocks reported unreadable and the
//                  folder sectors that could not be read. Faults, by n:
//                    0 one sector of the first FAT          5 1 MiB from 128 KiB into the largest
//                    1 the same, extended scan                photo, content, cancel at 10 s
//                                                           6 the same, normal scan, no cancel
//                    2 16 KiB of the second FAT             7 64 MiB
//                    3 the whole first FAT                  8 64 MiB, content with rebuilding
//                    4 one sector 272 KiB before a photo, content scan
//                  Target for 7 (64 MiB, normal scan): at 200 ms per failed read, within twice
//                  the time of the same scan with rereads off; every file touching no fault saved
//                  byte-identical. The label names the fault and its byte ranges (for
//                  bench/slow_card_vs_photorec.sh, which runs PhotoRec on the same faults).
//   BM_SlowCardRereadsOff/fault:7/delay_ms:<d>  fault 7 with the engine's time for reading bad areas
//                  again set to 0, the reference of that target.
//
// With KX_BENCH_SIMULATED=1 a failed read does not wait: its time is added to the card's clock
// and "seconds" is the scan's time on that clock (real time plus the failures' time); quick,
// for a look, while the figures of record come from real waits. (The cancel of fault 5 still
// comes after 10 s of real time, which a simulated scan may not last.) The card is made once into
// $KX_BENCH_DIR (default /var/tmp/kx-engine-bench) and kept there.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "SlowCard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;
using namespace KxEngineTest;

fs::path cardFolder()
{
    const char* dir = std::getenv("KX_BENCH_DIR");
    return (dir ? fs::path(dir) : fs::path("/var/tmp/kx-engine-bench")) / "slow-card";
}

const SlowCard& card()
{
    static const SlowCard instance = [] {
        const fs::path folder = cardFolder();
        if (!fs::exists(folder / "complete")) {
            const std::string script = std::string(KX_SOURCE_DIR) + "/engine/tests/fixtures/make-slow-card.sh";
            const std::string command = "bash '" + script + "' '" + folder.string() + "' && touch '" +
                                        (folder / "complete").string() + "'";
            if (std::system(command.c_str()) != 0)
                return SlowCard(fs::path());
        }
        return SlowCard(folder);
    }();
    return instance;
}

bool simulated()
{
    const char* value = std::getenv("KX_BENCH_SIMULATED");
    return value && std::string(value) == "1";
}

void report(benchmark::State& state, const SlowScanOutcome& outcome)
{
    state.counters["seconds"] = simulated() ? outcome.FCardSeconds : outcome.FSeconds;
    state.counters["failed_reads"] = double(outcome.FFailedReads);
    state.counters["found"] = double(outcome.FFiles.size());
    state.counters["saved"] = double(outcome.count(&SlowScanFile::FCompleted));
    state.counters["complete"] = double(outcome.complete());
    state.counters["identical"] = double(outcome.count(&SlowScanFile::FIdentical));
    state.counters["incomplete"] = double(outcome.count(&SlowScanFile::FCompleted) - outcome.complete());
    state.counters["not_saved"] = double(outcome.count(&SlowScanFile::FCanceled));
    state.counters["unreadable_blocks"] = double(outcome.FUnreadableBlocks);
    state.counters["folder_sectors"] = double(outcome.FUnreadableFolderSectors);
    state.counters["result"] = double(outcome.FResult);
}

void scanFault(benchmark::State& state, std::optional<uint32_t> rereadTimeMs)
{
    Log::globalThreshold.store(Log::llError);
    if (!card().valid()) {
        state.SkipWithError("the slow card could not be made");
        return;
    }
    const std::vector<SlowFault> faults = slowFaults(card());
    const SlowFault& fault = faults.at(size_t(state.range(0)));
    SlowScanSettings settings;
    settings.FScan = fault.FScan;
    settings.FBad = fault.FBad;
    settings.FFailureDelay = std::chrono::milliseconds(state.range(1));
    settings.FSimulated = simulated();
    settings.FCancelAfter = fault.FCancelAfter;
    settings.FRereadTimeMs = rereadTimeMs;
    SlowScanOutcome outcome;
    for (auto _ : state) {
        outcome = scanSlowCard(card(), settings);
        state.SetIterationTime(simulated() ? outcome.FCardSeconds : outcome.FSeconds);
    }
    std::string label = fault.FName;
    for (auto [begin, end] : fault.FBad)
        label += " " + std::to_string(begin) + "-" + std::to_string(end);
    state.SetLabel(label);
    report(state, outcome);
}

void BM_SlowCard(benchmark::State& state)
{
    scanFault(state, std::nullopt);
}

void BM_SlowCardRereadsOff(benchmark::State& state)
{
    scanFault(state, 0);
}

BENCHMARK(BM_SlowCard)
    ->ArgNames({"fault", "delay_ms"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {200, 1000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_SlowCardRereadsOff)
    ->ArgNames({"fault", "delay_ms"})
    ->Args({7, 200})
    ->Args({7, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
