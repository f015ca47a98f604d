// QuickTime/MP4 reassembly over a 256 MiB FAT32 card image in memory (4 KiB clusters, 8 movies
// of 20-60 s written by mcopy in 2-8 pieces each; tests/fixtures/make_fragmented_movies.py
// --bench 256, made once under KX_BENCH_WORK or /var/tmp/kx-bench), references in the same run:
//
//   BM_ContentScanReassembly  a content scan with reassembly on: <= 2 x the same scan with
//                             reassembly off (in memory; the frames across each break are
//                             decoded); also counts the movies delivered byte-identical.
//   BM_AssembleFile           per movie, assembleFile: the worst movie within 50 ms, decoding
//                             the frames across its breaks included; shown beside one read of
//                             the span it covers (first to last byte) through the same view.

#include "ContentRecognition/AllocationGeometry.h"
#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "BenchFiles.h"
#include "ContentScanRun.h"
#include "MemoryDeviceView.h"
#include "Utils/ExtentSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A movie as the manifest places it on the card. start is the device offset of its first byte and
// end is one past the furthest fragment, so end - start also spans the gaps between fragments and
// can exceed size. bytes is the intact original to compare against.
struct Movie
{
    std::string name;
    uint64_t start = 0, size = 0, end = 0;
    std::vector<uint8_t> bytes;
};

// Views made over image keep a reference to it, so the card has to outlive them; the static in
// card() sees to that.
struct Card
{
    std::vector<uint8_t> image;
    ContentRecognition::AllocationGeometry geometry;
    std::vector<Movie> movies;
};

std::string workDir() { return KxBench::benchWorkDir("quicktime"); }

// Built once, on the first call, and shared by both benchmarks. A failed script or an unexpected
// card aborts the process, since figures taken on other data would not be comparable.
const Card& card()
{
    static const Card made = [] {
        // The environment variable takes precedence over the source path compiled in, for a tree
        // that has moved since the build.
        const char* top = std::getenv("KX_SOURCE_DIR");
        const std::string script = std::string(top ? top : KX_SOURCE_DIR) + "/tests/fixtures/make_fragmented_movies.py";
        if (std::system(("python3 '" + script + "' '" + workDir() + "' --bench 256").c_str()) != 0)
            std::abort();
        Card c;
        c.image = KxBench::readWholeFile(workDir() + "/bench-256.img");
        std::ifstream geometry(workDir() + "/geometry-bench-256.txt");
        std::string name;
        uint32_t unit = 0;
        uint64_t origin = 0, begin = 0, end = 0;
        geometry >> name >> unit >> origin >> begin >> end;
        // The text file lists unit, origin, begin, end, while the struct takes begin, end, unit,
        // origin, hence the reordering.
        c.geometry = {begin, end, unit, origin};
        std::ifstream manifest(workDir() + "/manifest-bench-256.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Movie m;
            std::string image, digest, fragment;
            fields >> image >> m.name >> m.start >> m.size >> digest;
            // Each remaining field is a fragment written as begin+length: "4096+8192" gives b =
            // 4096, l = 8192 and an end of 12288. Taking the maximum keeps end right even if the
            // fragments are not in ascending order.
            while (fields >> fragment) {
                const uint64_t b = std::stoull(fragment.substr(0, fragment.find('+')));
                const uint64_t l = std::stoull(fragment.substr(fragment.find('+') + 1));
                m.end = std::max(m.end, b + l);
            }
            m.bytes = KxBench::readWholeFile(workDir() + "/movies-bench/" + m.name);
            c.movies.push_back(std::move(m));
        }
        if (c.image.empty() || c.movies.size() != 8)
            std::abort();
        return c;
    }();
    return made;
}

struct ScanResult
{
    double seconds = 0;
    int identical = 0;
};

// Uses a new analyzer for each call, so nothing found by one scan carries over to the next. The
// comparison with the originals runs after scanWhole has returned and is not part of seconds.
ScanResult scan(bool reassemble)
{
    const Card& c = card();
    KxBench::MemoryDeviceView view(c.image, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    ContentRecognition::ContentAnalyzer analyzer;
    // A refused setting aborts, because a scan running without reassembly would pass for a fast
    // one and pull the ratio towards 1.
    if (reassemble && (analyzer.setDefragmentation(true) != ErrorCodes::resOK ||
                       analyzer.setAllocationGeometry({c.geometry}) != ErrorCodes::resOK))
        std::abort();
    ScanResult result;
    const std::vector<ContentRecognition::FoundFile> found = KxBench::scanWhole(analyzer, view, result.seconds);
    for (const ContentRecognition::FoundFile& f : found) {
        for (const Movie& m : c.movies) {
            // A found file belongs to the movie that starts at the same device offset. The empty
            // test comes first because begin() of an empty set must not be dereferenced.
            if (f.extents.isEmpty() || f.extents.begin()->begin() != m.start)
                continue;
            result.identical += KxBench::bytesOf(f, c.image) == m.bytes ? 1 : 0;
        }
    }
    return result;
}

void BM_ContentScanReassembly(benchmark::State& state)
{
    // Raised before any scan so that logging stays out of the measured time; nothing here sets it
    // back.
    Log::globalThreshold.store(Log::llError + 1);
    card();
    double on = 0, off = 0;
    int identical = 0;
    for (auto _ : state) {
        // Both scans run in every iteration, so slow drift of the machine affects them alike. Only
        // the reassembling scan is reported as the iteration time.
        const ScanResult plain = scan(false);
        const ScanResult rebuilt = scan(true);
        off += plain.seconds;
        on += rebuilt.seconds;
        identical = rebuilt.identical;
        state.SetIterationTime(rebuilt.seconds);
    }
    state.counters["on_s"] = on / state.iterations();
    state.counters["off_s"] = off / state.iterations();
    // A ratio of the summed times: 3.0 s on against 2.0 s off gives 1.5.
    state.counters["on_over_off"] = on / off;
    state.counters["identical_movies"] = identical;
}
BENCHMARK(BM_ContentScanReassembly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_AssembleFile(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Card& c = card();
    KxBench::MemoryDeviceView view(c.image, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    double worst = 0, worstSeconds = 0, assembleTotal = 0, readTotal = 0;
    int exact = 0;
    for (auto _ : state) {
        // The worst values and the exact count start again in each iteration and so describe the
        // last pass, while the two totals run over all passes.
        worst = worstSeconds = 0;
        exact = 0;
        double iteration = 0;
        for (const Movie& m : c.movies) {
            constexpr int repeats = 5;
            auto begin = Clock::now();
            for (int i = 0; i < repeats; ++i) {
                // A new analyzer for every repeat, so its construction is timed along with
                // assembleFile.
                ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime analyzer(
                    &view, m.start, uint64_t(1) << 37, c.geometry.FUnit);
                // Counts repeats, not movies: 8 movies exact in all 5 repeats give 40, which the
                // counter divides back to 8.
                exact += analyzer.assembleFile() == ContentRecognition::DefragContentAnalyzer::Exact ? 1 : 0;
            }
            const double assemble = seconds(begin) / repeats;
            // One read of the span through the same view, in its segments, into a buffer.
            std::vector<uint8_t> span(m.end - m.start);
            // The clock restarts after the buffer is allocated and zeroed, which keeps that cost
            // out of the read.
            begin = Clock::now();
            for (int i = 0; i < repeats; ++i) {
                uint8_t* out = span.data();
                for (uint64_t at = m.start; at < m.end;) {
                    // Stops at the next segment boundary, as a movie can be longer than the view
                    // serves at once. At offset 1500000 with a Chunk of 1048576, 597152 bytes
                    // remain in the segment and the next read starts at 2097152.
                    const uint64_t length = std::min<uint64_t>(m.end - at, KxBench::MemoryDeviceView::Chunk - at % KxBench::MemoryDeviceView::Chunk);
                    std::memcpy(out, view.getData(at, static_cast<uint32_t>(length)), length);
                    out += length;
                    at += length;
                }
                benchmark::DoNotOptimize(span.data());
            }
            const double read = seconds(begin) / repeats;
            // The largest ratio and the largest time are tracked separately and may come from
            // different movies.
            worst = std::max(worst, assemble / read);
            worstSeconds = std::max(worstSeconds, assemble);
            if (std::getenv("KX_BENCH_DETAIL"))
                fprintf(stderr, "%s assemble %.3f ms read %.3f ms\n", m.name.c_str(), assemble * 1e3, read * 1e3);
            assembleTotal += assemble;
            readTotal += read;
            iteration += assemble;
        }
        state.SetIterationTime(iteration);
    }
    state.counters["worst_assemble_over_read"] = worst;
    state.counters["worst_assemble_ms"] = worstSeconds * 1e3;
    state.counters["total_assemble_over_read"] = assembleTotal / readTotal;
    // Movies whose layout was exact in the last pass (the others were settled by the manager).
    state.counters["exact_movies"] = exact / 5.0;
}
// Manual time makes the library use the assemble seconds set above, leaving out the reference
// reads.
BENCHMARK(BM_AssembleFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
