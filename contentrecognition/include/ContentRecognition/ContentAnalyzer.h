#pragma once
// The carver's front. The engine owns one analyzer for its whole life; for a content scan it
// enables the content types to look for, sets the options, starts a scan over the device's
// data view, calls scanNextBlock once per block until isFinished, takes the found files after
// every call, and stops the scan:
//
//     analyzer.setOverlapping(true);
//     analyzer.setDefragmentation(false);
//     for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
//         analyzer.contentTypeAt(i)->setEnabled(wanted(i));
//     if (analyzer.startScan(view, 0, view->blockCount(), 0, 1) == ErrorCodes::resOK) {
//         while (!analyzer.isFinished() && !cancelled) {
//             if (analyzer.scanNextBlock() != ErrorCodes::resOK) break;
//             ContentRecognition::FoundFile file;
//             while (analyzer.takeFoundFile(file)) handle(file);
//         }
//     }
//     analyzer.stopScan();
//
// Every block is probed at the byte offsets [sector begin, sector end); one probe matches the
// bytes against the header signatures of the enabled types and lets their recognizers
// validate and size each candidate. Single-threaded: one thread at a time, nothing locked.

#include "ContentRecognition/AllocationGeometry.h"
#include "ContentRecognition/FoundFile.h"
#include "ErrorCodes/EResult.h"

#include <cstdint>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
}

namespace ContentRecognition
{

class ContentAnalyzerImpl;
class ContentType;

class ContentAnalyzer
{
public:
    /// Creates one content type per registration of the content-type register, all enabled.
    ContentAnalyzer();
    /// Stops a started scan.
    ~ContentAnalyzer();
    ContentAnalyzer(const ContentAnalyzer&) = delete;
    ContentAnalyzer& operator=(const ContentAnalyzer&) = delete;

    uint32_t contentTypeCount() const;
    /// Null when the index is not below the count.
    ContentType* contentTypeAt(uint32_t index) const;
    /// The first type whose definition name equals the text exactly; null when none.
    ContentType* contentTypeByName(const char* name) const;

    /// Probes continue inside data already claimed by a found file (default true).
    /// resActive while a scan is started.
    ErrorCodes::EResult setOverlapping(bool overlapping);
    /// A reassembly manager runs beside the scan (default false). resActive while a scan is
    /// started.
    ErrorCodes::EResult setDefragmentation(bool defragmentation);
    /// Where the file systems of the next scanned view keep their allocation units: the
    /// reassembly manager accepts file starts only on these grids (4096-byte units at 0
    /// elsewhere). resActive while a scan is started; resInvalidParameter, keeping the list
    /// before, when an entry has an empty range or a unit that is not a power of two from
    /// 512 B to 32 MiB.
    ErrorCodes::EResult setAllocationGeometry(std::vector<AllocationGeometry> geometry);

    /// Starts a scan of blocks [0, end block) of the view, probing each block at the byte
    /// offsets [sector begin, sector end); the begin block is not used. resActive while a scan
    /// is started; resInvalidParameter for a view without blocks, an end block above the view's
    /// block count, or offsets outside the block. The view must outlive the scan.
    ErrorCodes::EResult startScan(Utils::DataView* view, uint64_t beginBlock, uint64_t endBlock,
                                  uint32_t sectorBeginOffset, uint32_t sectorEndOffset);
    /// Probes the current block and advances by one; the call that reaches the end block also
    /// completes the scan's open files. resInactive while idle; after a failing probe its code
    /// (resDataViewError, resInternalError or a recognizer's code) on every call until stopScan.
    ErrorCodes::EResult scanNextBlock();
    /// Ends the scan and discards what it left (found files not taken included). resInactive
    /// while idle.
    ErrorCodes::EResult stopScan();

    /// Current block x block size; 0 while idle.
    uint64_t currentPosition() const;
    /// Scanned blocks x block size; 1 while idle.
    uint64_t totalSize() const;
    /// A scan is started and has probed its last block.
    bool isFinished() const;
    /// Moves the oldest found file into out; false when none is waiting.
    bool takeFoundFile(FoundFile& out);

    /// The implementation object (its header is private to content recognition).
    ContentAnalyzerImpl& impl() { return *FImpl; }

private:
    ContentAnalyzerImpl* FImpl;
};

}  // namespace ContentRecognition
