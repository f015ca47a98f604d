// libFuzzer target: the JPEG scan decoder's own reading against the bit-by-bit reference of the
// tests (contentrecognition/tests/support), over the inputs of JpegAssemblerFuzz (an SOI and
// fuzzed bytes, or a baseline header and fuzzed scan data: JpegBaselineHeader.h). The assembler
// runs once with the decoder's reading and once with both readings side by side; they must
// give the same file or the same failure, and every bit position, MCU result and restart-marker
// failure on the way (gap trials included) must be the same.
//
//   build-fuzz/fuzz/fuzz_JpegDecoderDiffFuzz -max_total_time=60 -rss_limit_mb=512 -timeout=10

#include "FuzzView.h"
#include "JpegBaselineHeader.h"
#include "JpegReferenceDecoder.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    if (size < 2)
        return 0;
    uint32_t unit = 0;
    const std::vector<uint8_t> bytes = KxFuzz::jpegInput(data, size, unit);
    KxFuzz::FuzzView view(bytes.data(), bytes.size());

    using namespace KxJpegReference;
    const uint64_t span = uint64_t(1) << 30;
    const AssemblyResult fast = assemble(view, unit, span, Reading::Fast, nullptr, true);
    LockstepReport report;
    const AssemblyResult reference = assemble(view, unit, span, Reading::Lockstep, &report, true);
    if (!report.FMismatch.empty()) {
        std::fprintf(stderr, "JpegDecoderDiffFuzz: readings differ: %s\n", report.FMismatch.c_str());
        __builtin_trap();
    }
    if (!(fast == reference)) {
        std::fprintf(stderr, "JpegDecoderDiffFuzz: assembled %d / %d, %zu / %zu extents, failure '%s' / '%s'\n",
                     int(fast.FAssembled), int(reference.FAssembled), fast.FExtents.size(),
                     reference.FExtents.size(), fast.FFailure.c_str(), reference.FFailure.c_str());
        __builtin_trap();
    }
    return 0;
}
