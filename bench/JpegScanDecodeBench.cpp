// JPEG reassembly speed: decoding the scan of a generated photo (12 and 24 MP, with and without
// restart markers) against libjpeg-turbo's jpeg_read_coefficients on the same bytes.
//
// Targets: BM_ScanDecode <= 1.2x BM_LibjpegReadCoefficients and >= 5x as fast as
// BM_ScanDecodeReference (the tests' bit-by-bit reference reading of the same files).

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"

#include "JpegBenchPhotos.h"
#include "JpegReferenceDecoder.h"
#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

namespace
{

// The first argument picks the photo size and the second, when not 0, restart markers: {1, 1} is
// the 6000x4000 photo with them. Making and padding the photo happens before the loop, so it is
// not timed.
void BM_ScanDecode(benchmark::State& state)
{
    const std::vector<uint8_t> bytes =
        KxBench::paddedToSectors(KxBench::jpegPhoto(int(state.range(0)), state.range(1) != 0));
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    for (auto _ : state) {
        // A new assembler and an empty layout for each pass, so every iteration decodes the scan
        // from its start and reuses nothing from the pass before.
        ContentRecognition::Jpeg::JpegAssembler assembler(view, 4096, uint64_t(1) << 30);
        ContentRecognition::FileLayout layout;
        if (!assembler.assemble(layout))
            state.SkipWithError("the photo does not assemble");
        benchmark::DoNotOptimize(layout.logicalLength());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ScanDecode)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_ScanDecodeReference(benchmark::State& state)
{
    const std::vector<uint8_t> bytes =
        KxBench::paddedToSectors(KxBench::jpegPhoto(int(state.range(0)), state.range(1) != 0));
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spWithinSegment);
    for (auto _ : state) {
        // Same view contents, unit size and limit as BM_ScanDecode, so the two times differ only
        // by the way the scan is read.
        const KxJpegReference::AssemblyResult result =
            KxJpegReference::assemble(view, 4096, uint64_t(1) << 30, KxJpegReference::Reading::Reference);
        if (!result.FAssembled)
            state.SkipWithError("the photo does not assemble");
        benchmark::DoNotOptimize(result.FExtents.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ScanDecodeReference)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_LibjpegReadCoefficients(benchmark::State& state)
{
    // Bound by reference to the cached photo without sector padding, so the bytes counted per pass
    // are up to 511 fewer than in the other two.
    const std::vector<uint8_t>& bytes = KxBench::jpegPhoto(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The error handler must be in place before jpeg_create_decompress, which may already
        // report through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        // This does the entropy decoding only, with no inverse DCT or colour conversion, which
        // makes it a fair peer for a scan decode. The coefficient arrays belong to info and go
        // with jpeg_destroy_decompress.
        benchmark::DoNotOptimize(jpeg_read_coefficients(&info));
        jpeg_destroy_decompress(&info);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LibjpegReadCoefficients)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
