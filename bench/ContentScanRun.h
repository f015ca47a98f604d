#pragma once
// A whole content scan of a view for the benchmarks: the found files in the order they came,
// the seconds the scan took, and the bytes a found file's extents hold. Aborts on any error.

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/FoundFile.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace KxBench
{

/// Runs the scan the analyzer is set up for over every block of the view.
inline std::vector<ContentRecognition::FoundFile> scanWhole(ContentRecognition::ContentAnalyzer& analyzer,
                                                            Utils::DataView& view, double& seconds)
{
    std::vector<ContentRecognition::FoundFile> found;
    const auto begin = std::chrono::steady_clock::now();
    if (analyzer.startScan(&view, 0, view.blockCount(), 0, 1) != ErrorCodes::resOK)
        std::abort();
    ContentRecognition::FoundFile file;
    while (!analyzer.isFinished()) {
        if (analyzer.scanNextBlock() != ErrorCodes::resOK)
            std::abort();
        while (analyzer.takeFoundFile(file))
            found.push_back(file);
    }
    (void)analyzer.stopScan();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return found;
}

/// The bytes of the file's extents, in order.
inline std::vector<uint8_t> bytesOf(const ContentRecognition::FoundFile& file, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> bytes;
    for (const Utils::Extent& e : file.extents)
        bytes.insert(bytes.end(), image.begin() + int64_t(e.begin()), image.begin() + int64_t(e.end()));
    return bytes;
}

}  // namespace KxBench
