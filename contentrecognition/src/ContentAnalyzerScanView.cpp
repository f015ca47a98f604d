/*
 * Builds and copies candidate windows whose searches of the underlying view share one memo, so a
 * clone profits from earlier searches.
 */
#include "ContentAnalyzerScanView.h"

#include "SearchKeyMemo.h"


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
    // Copied so the clone matches this window even after moveTo has changed the count.
    copy->FBlockCount = FBlockCount;
    return copy;
}

uint64_t ContentAnalyzerScanView::scanUnderlying(const uint8_t* pattern, uint32_t length,
                                                 uint64_t begin, uint64_t end)
{
    // Both branches take begin and end as offsets in FView, not in the window.
    return FMemo ? FMemo->scanFor(*FView, pattern, length, begin, end)
                 : FView->scanFor(pattern, length, begin, end);
}

}  // namespace ContentRecognition
