#pragma once
// The window through which recognizers see a candidate: offset 0 is the probe position, the
// end is the end of the scanned range. The analyzer keeps one and moves it to every probe
// position (two assignments, nothing read); a file queued until the next file keeps the view
// it started with and the analyzer goes on with a clone.
//
// Forward searches through the view go through the analyzer's search-key memo, so successive
// candidates do not read the same bytes again.

#include "Utils/SubsetDataView.h"

#include <memory>

namespace ContentRecognition
{

class SearchKeyMemo;

class ContentAnalyzerScanView : public Utils::SubsetDataView
{
public:
    /// A window over [first byte, end) of view; memo (may be null) is the analyzer's, in the
    /// view's offsets, and must outlive the window.
    ContentAnalyzerScanView(Utils::DataView* view, uint64_t firstByte, uint64_t end,
                            SearchKeyMemo* memo);

    /// The probe position becomes offset 0; the block count follows.
    void moveTo(uint64_t firstByte)
    {
        FOffset = firstByte;
        FBlockCount = blocksFrom(firstByte);
    }

    /// A new window at the same place over the same view and memo, owned by the caller.
    std::unique_ptr<ContentAnalyzerScanView> clone() const;

protected:
    /// Searches of the view underneath go through the memo.
    uint64_t scanUnderlying(const uint8_t* pattern, uint32_t length, uint64_t begin,
                            uint64_t end) override;

private:
    uint64_t blocksFrom(uint64_t firstByte) const
    {
        const uint32_t block = FView->blockSize();
        if (block == 0 || firstByte >= FEndOffset)
            return 0;
        const uint64_t bytes = FEndOffset - firstByte;
        return bytes / block + (bytes % block != 0 ? 1 : 0);
    }

    SearchKeyMemo* FMemo;
};

}  // namespace ContentRecognition
