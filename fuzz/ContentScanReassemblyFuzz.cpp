// Fuzz target for the content scan with rebuilding on: the input is a card's raw data, every
// content type is on, and one analyzer (built once, as the engine keeps it) scans each input
// with reassembly, so the reassembly manager, its resolution of waiting analyzers (entropy,
// placements, first places), the handler slots and the JPEG and QuickTime analyzers all meet
// hostile bytes together. The first byte picks the allocation unit (512 << (b % 4), from the
// data's start) and whether probes overlap found files (bit 7 clear); the data follows.
// Every scan ends, and every found file lies inside the data.
//
//   build-fuzz/fuzz/fuzz_ContentScanReassemblyFuzz -max_len=65536 -rss_limit_mb=2048 -timeout=10 corpus/
//
// Seeds: fuzz/seeds/ContentScanReassemblyFuzz (a cut photo, cut movies, a movie header whose
// tracks claim millions of samples), made by fuzz/seeds/make-content-scan-seeds.sh.

#include "BlockInputView.h"
#include "ContentRecognition/AllocationGeometry.h"
#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentScanCheck.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    if (size < 1)
        return 0;
    static ContentRecognition::ContentAnalyzer analyzer;
    const uint8_t options = data[0];
    KxFuzz::BlockInputView view(data + 1, size - 1, KxFuzz::BlockInputView::PadWithZeros);
    const uint64_t total = view.blockCount() * 512;
    const uint32_t unit = 512u << (options % 4);
    if (analyzer.setDefragmentation(true) != ErrorCodes::resOK ||
        analyzer.setOverlapping((options & 0x80) == 0) != ErrorCodes::resOK ||
        analyzer.setAllocationGeometry({ContentRecognition::AllocationGeometry{0, total, unit, 0}}) !=
            ErrorCodes::resOK)
        std::abort();
    KxFuzz::scanWholeDevice(analyzer, view, 0, 1);
    return 0;
}
