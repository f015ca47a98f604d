// JPEG gap search speed: a break that no gap bridges (the 12 MP photo cut at a unit in the
// middle of its scan, 64 MiB of random bytes behind, 4 KiB units), so every gap length up to the
// bound is tried, against decoding the whole 12 MP photo in the same run. BM_GapSearchIntoZeros:
// the photo with restart markers cut the same way, 64 MiB of zeros behind.
// BM_LargePhotoDamaged: the 12000 x 12000 band photo with 4 KiB of random bytes over its scan
// data halfway (no restart markers), against BM_LargePhotoDecode of it whole: its units hold
// hundreds of MCUs each, so the search's work is bounded by decoded MCUs, not by trials.
//
// Targets: BM_GapSearchUnbridgeable <= 2x BM_ScanDecode; BM_LargePhotoDamaged decodes the
// photo's MCUs at most JpegScanDecoder::DecodesPerScan times and the allowance (counter
// "decodes") and takes at most 8x BM_LargePhotoDecode (trials cost a little more per MCU).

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

void assembleLarge(benchmark::State& state, const std::vector<uint8_t>& bytes, bool whole)
{
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    for (auto _ : state) {
        ContentRecognition::Jpeg::JpegAssembler assembler(view, 4096, uint64_t(1) << 30);
        ContentRecognition::FileLayout layout;
        if (assembler.assemble(layout) != whole)
            state.SkipWithError(whole ? "the photo does not assemble" : "a gap bridged the damage");
        benchmark::DoNotOptimize(layout.logicalLength());
        // MCUs decoded for one plain decode of the photo: the search's work in photo decodes.
        state.counters["decodes"] = double(assembler.decodedMcus()) / double(assembler.scanMcus());
    }
}

void BM_LargePhotoDecode(benchmark::State& state)
{
    assembleLarge(state, KxBench::paddedToSectors(KxBench::bandPhoto()), true);
}
BENCHMARK(BM_LargePhotoDecode)->Unit(benchmark::kMillisecond);

void BM_LargePhotoDamaged(benchmark::State& state)
{
    std::vector<uint8_t> bytes = KxBench::bandPhoto();
    const size_t at = bytes.size() / 2 / 4096 * 4096;
    std::mt19937_64 rng(49);
    for (size_t i = at; i < at + 4096; i += 8) {
        const uint64_t r = rng();
        std::memcpy(&bytes[i], &r, 8);
    }
    assembleLarge(state, KxBench::paddedToSectors(std::move(bytes)), false);
}
BENCHMARK(BM_LargePhotoDamaged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
