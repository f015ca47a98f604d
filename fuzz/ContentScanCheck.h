#pragma once
// The shared loop of the content-scan fuzz targets: one scan of the whole fuzzed device must
// start (unless the device is empty), never end in an error and end, and every file it finds
// must lie inside the device. A violation aborts, which libFuzzer reports as a crash.

#include "BlockInputView.h"
#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/FoundFile.h"

#include <cstdint>
#include <cstdlib>

namespace KxFuzz
{

inline void scanWholeDevice(ContentRecognition::ContentAnalyzer& analyzer, BlockInputView& view,
                            uint32_t sectorBegin, uint32_t sectorEnd)
{
    const ErrorCodes::EResult started = analyzer.startScan(&view, 0, view.blockCount(), sectorBegin, sectorEnd);
    if (started != ErrorCodes::resOK) {
        if (view.blockCount() != 0)
            std::abort();
        return;
    }
    const uint64_t total = view.blockCount() * 512;
    ContentRecognition::FoundFile file;
    while (!analyzer.isFinished()) {
        if (analyzer.scanNextBlock() != ErrorCodes::resOK)
            std::abort();  // no recognizer or analyzer ends a scan, and the padded device reads everywhere
        while (analyzer.takeFoundFile(file)) {
            for (const Utils::Extent& e : file.extents)
                if (e.end() > total)
                    std::abort();
        }
    }
    if (analyzer.stopScan() != ErrorCodes::resOK)
        std::abort();
}

}  // namespace KxFuzz
