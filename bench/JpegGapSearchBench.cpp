// JPEG gap search speed: a break that no gap bridges (the 12 MP photo cut at a unit in the
// middle of its scan, 64 MiB of random bytes behind, 4 KiB units), so every gap length up to the
// bound is tried, against decoding the whole 12 MP photo in the same run.
//
// Target: BM_GapSearchUnbridgeable <= 2x BM_ScanDecode.

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"

#include "JpegBenchPhotos.h"
#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace
{

void BM_ScanDecode(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = KxBench::paddedToSectors(KxBench::jpegPhoto(0, false));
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
BENCHMARK(BM_ScanDecode)->Unit(benchmark::kMillisecond);

void BM_GapSearchUnbridgeable(benchmark::State& state)
{
    const std::vector<uint8_t>& whole = KxBench::jpegPhoto(0, false);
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
        if (assembler.assemble(layout))
            state.SkipWithError("a gap bridged the random bytes");
        benchmark::DoNotOptimize(layout.logicalLength());
    }
}
BENCHMARK(BM_GapSearchUnbridgeable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
