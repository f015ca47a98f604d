// Fuzz target for the carver's scan loop: the input is the device, every content type is on,
// and one analyzer (built once, as the engine keeps it) scans each input from start to end.
// The first byte also picks the probe range within a block and whether probes overlap found
// files, so pending files, temporary disables and erased runs all meet hostile layouts.
//
//   build-fuzz/fuzz/fuzz_ContentScanFuzz -max_len=65536 -max_total_time=60 corpus/

#include "BlockInputView.h"
#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentScanCheck.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    static ContentRecognition::ContentAnalyzer analyzer;
    KxFuzz::BlockInputView view(data, size, KxFuzz::BlockInputView::PadWithZeros);
    const uint8_t options = size ? data[0] : 0;
    const uint32_t sectorBegin = options & 0x0F;
    const uint32_t sectorEnd = sectorBegin + 1 + ((options >> 4) & 0x07) * 9;
    if (analyzer.setOverlapping((options & 0x80) == 0) != ErrorCodes::resOK)
        std::abort();
    KxFuzz::scanWholeDevice(analyzer, view, sectorBegin, sectorEnd);
    return 0;
}
