// JPEG reassembly speed: decoding the scan of a generated photo (12 and 24 MP, with and without
// restart markers) against libjpeg-turbo's jpeg_read_coefficients on the same bytes, and a break
// that no gap bridges (64 MiB of random bytes behind the cut, 4 KiB units) against the decode.
//
// Targets: BM_ScanDecode <= 1.2x BM_LibjpegReadCoefficients; BM_GapSearchUnbridgeable <= 2x
// BM_ScanDecode of the 12 MP photo.

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <map>
#include <random>
#include <string>

namespace
{

/// A generated photo: 0 = 12 MP, 1 = 24 MP; restart markers every MCU row when asked.
const std::vector<uint8_t>& photo(int size, bool restart)
{
    static std::map<std::pair<int, bool>, std::vector<uint8_t>> made;
    auto& bytes = made[{size, restart}];
    if (!bytes.empty())
        return bytes;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kx-bench-jpeg";
    std::filesystem::create_directories(dir);
    const std::string geometry = size == 0 ? "4000x3000" : "6000x4000";
    const std::filesystem::path plain = dir / (geometry + ".jpg");
    const std::filesystem::path withRestart = dir / (geometry + "-rst.jpg");
    if (!std::filesystem::exists(plain)) {
        const std::string make = "convert -seed 7 -size " + geometry +
                                 " plasma:fractal -blur 0x1 -quality 90 -sampling-factor 2x2 '" +
                                 plain.string() + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    if (restart && !std::filesystem::exists(withRestart)) {
        const std::string make = "jpegtran -restart 1 -outfile '" + withRestart.string() + "' '" +
                                 plain.string() + "'";
        if (std::system(make.c_str()) != 0)
            std::abort();
    }
    std::ifstream in(restart ? withRestart : plain, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes;
}

std::vector<uint8_t> padded(std::vector<uint8_t> bytes)
{
    bytes.resize((bytes.size() + 511) / 512 * 512, 0);
    return bytes;
}

void BM_ScanDecode(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = padded(photo(int(state.range(0)), state.range(1) != 0));
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    for (auto _ : state) {
        ContentRecognition::Jpeg::JpegAssembler assembler(view, 4096, uint64_t(1) << 30);
        ContentRecognition::FileLayout layout;
        if (!assembler.assemble(layout))
            state.SkipWithError("the photo does not assemble");
        benchmark::DoNotOptimize(layout.logicalLength());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ScanDecode)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_LibjpegReadCoefficients(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = photo(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        benchmark::DoNotOptimize(jpeg_read_coefficients(&info));
        jpeg_destroy_decompress(&info);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LibjpegReadCoefficients)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_GapSearchUnbridgeable(benchmark::State& state)
{
    // The 12 MP photo cut at a unit in the middle of its scan, 64 MiB of random bytes behind.
    const std::vector<uint8_t>& whole = photo(0, false);
    const size_t cut = whole.size() / 2 / 4096 * 4096;
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
    std::mt19937_64 rng(3);
    bytes.resize(cut + (size_t(64) << 20));
    for (size_t i = cut; i + 8 <= bytes.size(); i += 8) {
        const uint64_t r = rng();
        std::memcpy(&bytes[i], &r, 8);
    }
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    for (auto _ : state) {
        ContentRecognition::Jpeg::JpegAssembler assembler(view, 4096, uint64_t(1) << 30);
        ContentRecognition::FileLayout layout;
        benchmark::DoNotOptimize(assembler.assemble(layout));
    }
}
BENCHMARK(BM_GapSearchUnbridgeable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
