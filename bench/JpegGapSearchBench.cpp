// JPEG gap search speed: a break that no gap bridges (the 12 MP photo cut at a unit in the
// middle of its scan, 64 MiB of random bytes behind, 4 KiB units), so every gap length up to the
// bound is tried, against decoding the whole 12 MP photo in the same run. BM_GapSearchIntoZeros:
// the photo with restart markers cut the same way, 64 MiB of zeros behind.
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

/// The photo (restart markers as asked) cut at a unit in the middle of its scan, with 64 MiB
/// behind it: random bytes, or zeros (a card's free space).
std::vector<uint8_t> cutPhoto(bool restart, bool zeros)
{
    const std::vector<uint8_t>& whole = KxBench::jpegPhoto(0, restart);
    const size_t cut = whole.size() / 2 / 4096 * 4096;
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
    bytes.resize(cut + (size_t(64) << 20));
    std::mt19937_64 rng(3);
    for (size_t i = cut; !zeros && i + 8 <= bytes.size(); i += 8) {
        const uint64_t r = rng();
        std::memcpy(&bytes[i], &r, 8);
    }
    return bytes;
}

void searchUnbridgeable(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    for (auto _ : state) {
        ContentRecognition::Jpeg::JpegAssembler assembler(view, 4096, uint64_t(1) << 30);
        ContentRecognition::FileLayout layout;
        if (assembler.assemble(layout))
            state.SkipWithError("a gap bridged the bytes behind the cut");
        benchmark::DoNotOptimize(layout.logicalLength());
    }
}

void BM_GapSearchUnbridgeable(benchmark::State& state) { searchUnbridgeable(state, cutPhoto(false, false)); }
BENCHMARK(BM_GapSearchUnbridgeable)->Unit(benchmark::kMillisecond);

// Zeros decode cleanly up to the next restart marker whatever gap lands in them: each trial
// would decode the same MCUs again.
void BM_GapSearchIntoZeros(benchmark::State& state) { searchUnbridgeable(state, cutPhoto(true, true)); }
BENCHMARK(BM_GapSearchIntoZeros)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
