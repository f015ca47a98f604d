// libFuzzer target: bytes as a QuickTime/MP4 candidate on a card, through the analyzer's whole
// assembly (atom lists, strategies, sample checks and the gap search). Nothing may crash, hang
// or grow: every search moves forward, gap lengths stay within the room the view has, and
// every exception ends in a failed assembly. The first byte picks the allocation unit.
//
//   build-fuzz/fuzz/fuzz_QuickTimeAssemblyFuzz -max_total_time=60 -rss_limit_mb=2048 -timeout=5

#include "ContentRecognition/QuickTime/DefragContentHandlerQuickTime.h"
#include "FuzzView.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError + 1);
    if (size < 1)
        return 0;
    const uint32_t unit = 512u << (data[0] % 4);
    KxFuzz::FuzzView view(data + 1, size - 1);
    ContentRecognition::QuickTime::DefragContentAnalyzerQuickTime analyzer(&view, 0, uint64_t(1) << 37, unit);
    analyzer.setVerbose(data[0] & 0x80);
    const uint8_t result = analyzer.assembleFile();
    if (result == ContentRecognition::DefragContentAnalyzer::Exact) {
        // A delivered layout never hands out bytes outside the view.
        Utils::ExtentSet extents;
        analyzer.layout().extents(0, extents);
        for (const Utils::Extent& e : extents)
            if (e.end() > size - 1)
                std::abort();
    }
    return 0;
}
