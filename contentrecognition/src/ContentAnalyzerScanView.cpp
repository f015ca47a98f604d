#include "ContentAnalyzerScanView.h"

#include "SearchKeyMemo.h"

#include <algorithm>

namespace ContentRecognition
{

ContentAnalyzerScanView::ContentAnalyzerScanView(Utils::DataView* view, uint64_t firstByte,
                                                 uint64_t end, SearchKeyMemo* memo)
    : Utils::SubsetDataView(view, firstByte, end), FMemo(memo)
{
}

std::unique_ptr<ContentAnalyzerScanView> ContentAnalyzerScanView::clone() const
{
    auto copy = std::make_unique<ContentAnalyzerScanView>(FView, FOffset, FEndOffset, FMemo);
    copy->FBlockCount = FBlockCount;
    return copy;
}

uint64_t ContentAnalyzerScanView::scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin,
                                          uint64_t end)
{
    if (!FMemo)
        return Utils::SubsetDataView::scanFor(pattern, length, begin, end);
    end = std::min(end, size());
    if (begin > end)
        return NotFound;
    uint64_t viewBegin, viewEnd;
    if (__builtin_add_overflow(begin, FOffset, &viewBegin))
        return NotFound;
    if (__builtin_add_overflow(end, FOffset, &viewEnd))
        viewEnd = NotFound;
    const uint64_t found = FMemo->scanFor(*FView, pattern, length, viewBegin, viewEnd);
    if (found == NotFound || found < FOffset)
        return NotFound;
    return found - FOffset;
}

}  // namespace ContentRecognition
