// libFuzzer target: the JPEG assembler over an SOI and fuzzed bytes, or a baseline header and
// fuzzed scan data (JpegBaselineHeader.h). Whatever the input:
//   - the assembler ends (the trial budget bounds the gap search) and nothing it reads lies
//     outside the view;
//   - an assembled layout is complete, starts at the SOI, and hands out ascending, disjoint
//     extents inside the view that total its logical length, with gaps of whole units.
//
//   build-fuzz/fuzz/fuzz_JpegAssemblerFuzz -max_total_time=60 -rss_limit_mb=512 -timeout=10 corpus/
//
// Seeds: fuzz/seeds/make-jpeg-assembler-seeds.sh corpus/ (a large damaged photo).

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/Jpeg/JpegAssembler.h"
#include "FuzzView.h"
#include "JpegBaselineHeader.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

[[noreturn]] void fail(const char* what, uint64_t value)
{
    std::fprintf(stderr, "JpegAssemblerFuzz: %s: %llu\n", what, static_cast<unsigned long long>(value));
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    if (size < 2)
        return 0;
    uint32_t unit = 0;
    const std::vector<uint8_t> bytes = KxFuzz::jpegInput(data, size, unit);

    KxFuzz::FuzzView view(bytes.data(), bytes.size());
    ContentRecognition::Jpeg::JpegTrialBudget budget;
    ContentRecognition::Jpeg::JpegAssembler assembler(view, unit, uint64_t(1) << 30, &budget);
    ContentRecognition::FileLayout layout;
    if (!assembler.assemble(layout))
        return 0;
    if (!layout.isComplete())
        fail("incomplete layout", layout.logicalLength());
    Utils::ExtentSet extents;
    layout.extents(0, extents);
    uint64_t previousEnd = 0;
    uint64_t total = 0;
    bool first = true;
    for (const Utils::Extent& extent : extents) {
        if (first && extent.begin() != 0)
            fail("the file does not start at the SOI", extent.begin());
        if (!first && extent.begin() <= previousEnd)
            fail("extents not ascending and apart", extent.begin());
        if (!first && (extent.begin() - previousEnd) % unit != 0)
            fail("a gap of no whole units", extent.begin() - previousEnd);
        if (extent.end() > bytes.size() || extent.end() <= extent.begin())
            fail("extent outside the view", extent.end());
        total += extent.end() - extent.begin();
        previousEnd = extent.end();
        first = false;
    }
    if (total != layout.logicalLength())
        fail("extents do not total the logical length", total);
    return 0;
}
