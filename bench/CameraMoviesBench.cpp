// Rebuilding fragmented camera movies: two raw images of random filler, each holding 24
// camera-like MP4 movies (720p30 H.264 at 6 Mbit/s with film grain, AAC 96 kbit/s, 2-5 s,
// half with the movie header first) at 32 KiB units: 8 whole, 8 in two pieces around 1-50
// units of filler, 4 interleaved in pairs, 4 in 3-4 ordered pieces
// (contentrecognition/tests/fixtures/make_camera_movies.py --rates 6M --seeds 1,2 --seconds 2 5,
// made once under KX_BENCH_WORK or /var/tmp/kx-bench). Each image is scanned in memory as the
// program scans an image whose file system is unknown (the unit is inferred), with rebuilding
// on and off, in the same run:
//
//   BM_CameraMovies  per rebuilt movie: (scan with rebuilding - scan without) / the movies in
//                    pieces, the cost of placing their pieces (frame checks and decoding the
//                    frames across the breaks); target: at most 0.25 s per movie, small beside
//                    the scan of a card that holds it. Also counts the movies delivered
//                    byte-identical and those reported complete that are not.

#include "ContentRecognition/ContentAnalyzer.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "BenchFiles.h"
#include "ContentScanRun.h"
#include "MemoryDeviceView.h"
#include "Utils/ExtentSet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Movie
{
    uint64_t start = 0;
    bool pieces = false;
    std::vector<uint8_t> bytes;
};

struct Image
{
    std::vector<uint8_t> bytes;
    std::vector<Movie> movies;
};

std::string workDir() { return KxBench::benchWorkDir("camera-movies"); }

const std::vector<Image>& images()
{
    static const std::vector<Image> made = [] {
        const char* top = std::getenv("KX_SOURCE_DIR");
        const std::string script =
            std::string(top ? top : KX_SOURCE_DIR) + "/contentrecognition/tests/fixtures/make_camera_movies.py";
        if (!std::ifstream(workDir() + "/manifest.txt") &&
            std::system(("python3 '" + script + "' '" + workDir() + "' --rates 6M --seeds 1,2 --seconds 2 5").c_str()) != 0)
            std::abort();
        std::map<std::string, Image> byName;
        std::ifstream manifest(workDir() + "/manifest.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            std::string image, name, digest, group;
            Movie movie;
            uint64_t size = 0;
            fields >> image >> name >> movie.start >> size >> digest >> group;
            movie.pieces = group != "whole";
            movie.bytes = KxBench::readWholeFile(workDir() + "/movies/" + name);
            byName[image].movies.push_back(std::move(movie));
        }
        std::vector<Image> result;
        for (auto& [name, image] : byName) {
            image.bytes = KxBench::readWholeFile(workDir() + "/" + name);
            result.push_back(std::move(image));
        }
        if (result.size() != 2)
            std::abort();
        return result;
    }();
    return made;
}

struct ScanResult
{
    double seconds = 0;
    int identical = 0;
    int damagedComplete = 0;
};

ScanResult scan(const Image& image, bool rebuild)
{
    KxBench::MemoryDeviceView view(image.bytes, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    ContentRecognition::ContentAnalyzer analyzer;
    if (analyzer.setDefragmentation(rebuild) != ErrorCodes::resOK)
        std::abort();
    ScanResult result;
    const std::vector<ContentRecognition::FoundFile> found = KxBench::scanWhole(analyzer, view, result.seconds);
    for (const ContentRecognition::FoundFile& f : found) {
        for (const Movie& m : image.movies) {
            if (f.extents.isEmpty() || f.extents.begin()->begin() != m.start)
                continue;
            const bool same = KxBench::bytesOf(f, image.bytes) == m.bytes;
            result.identical += same ? 1 : 0;
            result.damagedComplete += !same && f.verified ? 1 : 0;
        }
    }
    return result;
}

void BM_CameraMovies(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    const std::vector<Image>& all = images();
    int rebuiltMovies = 0;
    for (const Image& image : all) {
        for (const Movie& m : image.movies)
            rebuiltMovies += m.pieces ? 1 : 0;
    }
    double on = 0, off = 0;
    int identical = 0, damagedComplete = 0;
    for (auto _ : state) {
        double iteration = 0;
        identical = damagedComplete = 0;
        for (const Image& image : all) {
            const ScanResult plain = scan(image, false);
            const ScanResult rebuilt = scan(image, true);
            off += plain.seconds;
            on += rebuilt.seconds;
            iteration += rebuilt.seconds;
            identical += rebuilt.identical;
            damagedComplete += rebuilt.damagedComplete;
        }
        state.SetIterationTime(iteration);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["on_s"] = on / iterations;
    state.counters["off_s"] = off / iterations;
    state.counters["s_per_rebuilt_movie"] = (on - off) / iterations / rebuiltMovies;
    state.counters["identical_movies"] = identical;
    state.counters["damaged_but_complete"] = damagedComplete;
}
BENCHMARK(BM_CameraMovies)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
