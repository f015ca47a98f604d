// Thumbnails and previews of large photos beside their peers, spawned in the same run and
// timed in turns with the same files:
//
//   Thumbnail/<file>  load (thumbnail mode, 160 x 120 box) + scaleToFit on this thread,
//                     against `vipsthumbnail -s 160x120`; at most 1.0x with an Exif thumbnail,
//                     1.25x without
//   Preview/<file>    the same in preview mode (1024 x 768) against `vipsthumbnail -s 1024x768`;
//                     at most 1.25x
//   Tessary/<args>    Tessary against Debian's dcraw 9.28 with the same arguments on DNGs with a
//                     full-size preview: `-c -e` and `-c -h -o 2 -p embed`, each at most 1.2x
//
// Each benchmark reports ours_ms, peer_ms, ratio and limit; the program exits with status 1
// when a ratio is over its limit. The pictures (12 and 24 Mpx) are made once into
// KX_BENCH_IMAGES (default: ./bench-images) by image/tests/fixtures/make_bench_images.sh.

#include "Image/ImageBuffer.h"
#include "Image/ImageLoader.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path();

fs::path imagesFolder()
{
    const char* configured = std::getenv("KX_BENCH_IMAGES");
    return fs::absolute(configured != nullptr ? configured : "bench-images");
}

std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// The Tessary program: KX_TESSARY, else beside the Kestrelix program in this build.
std::string tessaryPath()
{
    if (const char* configured = std::getenv("KX_TESSARY"))
        return configured;
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "Tessary").string();
}

double secondsOf(const std::function<void()>& work)
{
    const auto begin = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Ratios over their limits, reported at the end.
std::map<std::string, std::pair<double, double>>& results()
{
    static std::map<std::string, std::pair<double, double>> all;
    return all;
}

void report(benchmark::State& state, const std::string& name, double ours, double peer, double limit)
{
    const double iterations = double(state.iterations());
    state.counters["ours_ms"] = ours / iterations * 1000;
    state.counters["peer_ms"] = peer / iterations * 1000;
    state.counters["ratio"] = ours / peer;
    state.counters["limit"] = limit;
    results()[name] = {ours / peer, limit};
}

void imageBench(benchmark::State& state, const std::string& name, const char* file, Image::ELoadMode mode,
                int32_t width, int32_t height, double limit)
{
    const fs::path path = imagesFolder() / file;
    Image::ImageLoader loader(tessaryPath());
    const std::string peer = "vipsthumbnail -s " + std::to_string(width) + "x" + std::to_string(height) + " -o " +
                             quote((imagesFolder() / "vips-out.jpg").string()) + " " + quote(path.string());
    run(peer);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double pass = secondsOf([&] {
            Image::ImageBuffer image;
            if (loader.load(path.string(), FileInf::ftExifJPEG, image, mode, width, height) != Image::iprSuccess ||
                !image.scaleToFit(width, height))
                state.SkipWithError("load failed");
        });
        ours += pass;
        theirs += secondsOf([&] { run(peer); });
        state.SetIterationTime(pass);
    }
    report(state, name, ours, theirs, limit);
}

void tessaryBench(benchmark::State& state, const std::string& name, const char* file, const char* arguments)
{
    const std::string path = quote((imagesFolder() / file).string());
    const std::string ours = quote(tessaryPath()) + " " + arguments + " " + path + " > /dev/null 2>&1";
    const std::string peer = std::string("dcraw ") + arguments + " " + path + " > /dev/null 2>&1";
    // One untimed run of each first, so neither pays for reading the file into the cache.
    run(ours);
    run(peer);
    double oursTime = 0, theirs = 0;
    for (auto _ : state) {
        const double pass = secondsOf([&] { run(ours); });
        oursTime += pass;
        theirs += secondsOf([&] { run(peer); });
        state.SetIterationTime(pass);
    }
    report(state, name, oursTime, theirs, 1.2);
}

void registerAll()
{
    struct Photo
    {
        const char* FFile;
        double FThumbnailLimit;
    };
    for (const Photo& photo : {Photo{"photo12.jpg", 1.25}, Photo{"photo24.jpg", 1.25}, Photo{"photo12-exif.jpg", 1.0},
                               Photo{"photo24-exif.jpg", 1.0}}) {
        const std::string thumbnail = std::string("Thumbnail/") + photo.FFile;
        benchmark::RegisterBenchmark(thumbnail.c_str(), [photo, thumbnail](benchmark::State& s) {
            imageBench(s, thumbnail, photo.FFile, Image::lmThumbnail, 160, 120, photo.FThumbnailLimit);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
        const std::string preview = std::string("Preview/") + photo.FFile;
        benchmark::RegisterBenchmark(preview.c_str(), [photo, preview](benchmark::State& s) {
            imageBench(s, preview, photo.FFile, Image::lmPreview, 1024, 768, 1.25);
        })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
    }
    for (const char* file : {"raw12.dng", "raw24.dng"})
        for (const char* arguments : {"-c -e", "-c -h -o 2 -p embed"})
        {
            const std::string name = std::string("Tessary/") + file + "/" + arguments;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [name, file, arguments](benchmark::State& s) { tessaryBench(s, name, file, arguments); })
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::string(arguments) == "-c -e" ? 20 : 5);
        }
}

// The loader's debug lines are not part of what is measured.
class Silent : public Log::LogDispatcher
{
    void dispatch(const Log::Loggable&) override {}
    void flush() override {}
    bool accepts(int32_t) const override { return false; }
};

}  // namespace

int main(int argc, char** argv)
{
    Log::setGlobalDispatcher(std::make_shared<Silent>());
    run("bash " + quote((kSourceDir / "image/tests/fixtures/make_bench_images.sh").string()) + " " +
        quote(imagesFolder().string()));
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int status = 0;
    for (const auto& [name, figures] : results())
        if (figures.first > figures.second) {
            std::printf("OVER LIMIT: %s ratio %.2f, limit %.2f\n", name.c_str(), figures.first, figures.second);
            status = 1;
        }
    return status;
}
