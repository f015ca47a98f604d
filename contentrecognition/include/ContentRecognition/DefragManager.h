#pragma once
// Fragment reassembly inside a content scan. The content analyzer creates one manager per scan
// with reassembly on (createDefragManager) and drives it from its scan step:
//
//   - handlesContentType and keepsInSignatureScan, once per type at the scan's start: a
//     reassemblable type whose slot is filled leaves the signature scan unless its slot keeps
//     it there; any other stays in it;
//   - at a probe p that matches a type its slot keeps in the scan: scanUntil(p + 1), then the
//     draining below; when a delivered file starts at p, that type's candidates are dropped,
//     else they are carved as with reassembly off;
//   - addAllocatedExtents for every file it carves, before recording that file;
//   - scanUntil(q) at every probe whose block starts at a multiple of 256 KiB, then
//     takeAssembledFile while assembledFileCount is not 0, then takeReturnedStart while
//     returnedStartCount is not 0 (each start is carved by its type's recognizer, as with
//     reassembly off, and listed as incomplete when the start says it is not verified);
//   - finalize at the scan's end, then the same draining.
//
// The manager asks each handler (one per filled slot, DefragHandlerSlots.h) for the next
// file-start candidate below the position, assembles the lowest one with a new analyzer, and
// acts on the outcome: an exact layout is delivered at once; an ambiguous one waits for the
// extents of other files to decide its gaps; a failure hands the start back. Analyzers the scan
// has passed, and all that remain at the end, are settled by entropy, by delivering every
// placement of a few open gaps, or by placing every gap at its first possibility.
//
// Positions are absolute offsets of the scanned view. Single-threaded: every call comes from
// the scan thread. No operation reports an error.

#include "ContentRecognition/AllocationGeometry.h"
#include "ContentRecognition/DefragHandlerSlots.h"
#include "ContentRecognition/FoundFile.h"
#include "Utils/Extent.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
class ExtentSet;
}

namespace ContentRecognition
{

class DefragContentAnalyzer;
class DefragContentHandler;
class FileLayout;
struct ContentTypeDefinition;

class DefragManager
{
public:
    /// A file start the manager took and did not deliver.
    struct ReturnedStart
    {
        uint64_t FOffset = 0;
        /// Index into the slot table: the start goes back to the types of this slot.
        size_t FSlot = 0;
        /// False when the format's checks of the file's content saw it and confirmed no layout:
        /// what carving makes of the start is then not confirmed either.
        bool FVerified = true;
        friend bool operator==(const ReturnedStart&, const ReturnedStart&) = default;
    };

    /// The view is not owned and outlives the manager. The geometry tells each candidate's
    /// allocation grid (DefaultUnit at origin 0 where no entry covers it). Creates one handler
    /// per filled slot, in table order, sets its span and registers its search keys with the
    /// view's search index (attached here when the view has none).
    DefragManager(Utils::DataView* view, std::vector<AllocationGeometry> geometry = {},
                  const DefragHandlerSlots& slots = defaultDefragHandlerSlots());
    ~DefragManager();
    DefragManager(const DefragManager&) = delete;
    DefragManager& operator=(const DefragManager&) = delete;

    /// Whether a filled slot takes the reassemblable type (by its file-type ids).
    bool handlesContentType(const ContentTypeDefinition& definition) const;
    /// The filled slot that takes the type, or -1.
    int slotOfContentType(const ContentTypeDefinition& definition) const;
    /// Whether the type is handled and its slot keeps it in the signature scan.
    bool keepsInSignatureScan(const ContentTypeDefinition& definition) const;

    /// Absolute extents known to belong to one file (a carved file when source is null) are
    /// offered to the waiting analyzers other than the source.
    void addAllocatedExtents(const Utils::ExtentSet& extents,
                             const std::shared_ptr<DefragContentAnalyzer>& source = nullptr);
    /// Processes the candidates below the position, then settles the waiting analyzers the
    /// position has passed.
    void scanUntil(uint64_t position);
    /// End of scan: processes the candidates up to the view's end, then settles everything.
    void finalize();

    size_t assembledFileCount() const { return FAssembledFiles.size(); }
    /// The oldest delivered file; an empty record when none is waiting.
    FoundFile takeAssembledFile();
    size_t returnedStartCount() const { return FReturnedStarts.size(); }
    /// The oldest returned start; {0, 0} when none is waiting.
    ReturnedStart takeReturnedStart();

    /// Trace lines of the manager, its handlers and their new analyzers.
    void setVerbose(bool verbose);

    // --- For handlers ---------------------------------------------------------------------

    Utils::DataView* view() const { return FView; }
    /// The geometry entry covering the offset; the default grid when none does.
    AllocationGeometry allocationAt(uint64_t offset) const;
    /// Whether a geometry entry covers the offset (its unit is then a file system's).
    bool knowsAllocationAt(uint64_t offset) const;
    bool isAllocationStart(uint64_t offset) const { return allocationAt(offset).isUnitStart(offset); }
    /// The lowest offset at or after the given one that isAllocationStart accepts; all ones
    /// when there is none below 2^64.
    uint64_t nextAllocationStart(uint64_t offset) const;

    // --- Observers ------------------------------------------------------------------------

    uint64_t endOfScannedRange() const { return FEndOfScannedRange; }
    size_t awaitingAnalyzerCount() const { return FAwaitingAnalyzers.size(); }
    size_t dispatchedExtentCount() const { return FDispatchedExtents.size(); }
    size_t handlerCount() const { return FHandlers.size(); }

    /// EndOfScannedRange, AwaitingAnalyzers (count), AssembledFiles (count), in hexadecimal.
    void describe(Log::ObjectDescriber& describer) const;

private:
    struct HandlerEntry
    {
        /// The range the handler searched last, and the first start it found there (all ones
        /// for none): the answer for any later range that begins inside it.
        Utils::Extent FSearchedRange;
        uint64_t FFound = ~uint64_t(0);
        /// The first start in the range being processed, all ones for none.
        uint64_t FCandidate = ~uint64_t(0);
        std::shared_ptr<DefragContentHandler> FHandler;
        size_t FSlot = 0;
    };

    struct AwaitingEntry
    {
        std::shared_ptr<DefragContentAnalyzer> FAnalyzer;
        size_t FSlot = 0;
        /// start + the layout's FSourceEnd; all ones when the layout has no end.
        uint64_t FAbsoluteEnd = ~uint64_t(0);
    };

    /// Orders extents by begin, then size, and finds them by begin alone.
    struct ExtentOrder
    {
        using is_transparent = void;
        bool operator()(const Utils::Extent& a, const Utils::Extent& b) const { return a < b; }
        bool operator()(const Utils::Extent& a, uint64_t begin) const { return a.begin() < begin; }
        bool operator()(uint64_t begin, const Utils::Extent& b) const { return begin < b.begin(); }
    };

    using Analyzers = std::vector<std::shared_ptr<DefragContentAnalyzer>>;

    void scanCandidatesUntil(uint64_t position);
    void refreshCandidates(const Utils::Extent& range);
    /// The handler's first start in [from, to), all ones for none.
    uint64_t search(HandlerEntry& entry, uint64_t from, uint64_t to);
    void processCandidate(uint64_t offset, const HandlerEntry& entry);
    void park(const std::shared_ptr<DefragContentAnalyzer>& analyzer, size_t slot);
    /// Offers one extent to the waiting analyzers it overlaps; the caller has recorded it as
    /// dispatched.
    void dispatchAllocatedExtent(const Utils::Extent& extent,
                                 const DefragContentAnalyzer* source, Analyzers& touched);
    /// Publishes the extents of the analyzers a dispatch changed (queues them).
    void publishTouched(Analyzers& touched);
    /// confirmed: the layout is the analyzer's own or its checks confirmed it (else the file is
    /// delivered as not verified).
    void deliverAssembledFile(const std::shared_ptr<DefragContentAnalyzer>& analyzer, size_t slot,
                              bool confirmed = true);
    /// Appends a found file unless the extents are empty; false when nothing was appended.
    bool appendAssembledFile(const DefragContentAnalyzer& analyzer, Utils::ExtentSet extents,
                             bool confirmed = true);
    void returnStart(uint64_t offset, size_t slot);
    /// The analyzer's start goes back; its carving is unconfirmed when the analyzer checks
    /// placements (its checks found no layout they confirm).
    void returnStart(const DefragContentAnalyzer& analyzer, size_t slot);
    /// Whether a layout that other files' extents completed stands: an analyzer that checks
    /// placements must find that it reads right.
    static bool completionStands(DefragContentAnalyzer& analyzer);
    /// Drops dispatched extents that end at or below the scanned range: no new analyzer can
    /// reach them.
    void pruneDispatchedExtents();
    static uint64_t absoluteEnd(const DefragContentAnalyzer& analyzer);

    // Resolution of waiting analyzers.
    void resolveAwaiting(uint64_t position);
    std::vector<uint64_t> resolvableStarts(uint64_t position) const;
    void resolveEntropy(uint64_t position);
    void resolvePermutate(uint64_t position);
    /// An analyzer that checks placements: its chosen placement is delivered (verified when
    /// singled out), else the start goes back.
    void choosePlacement(uint64_t start, const AwaitingEntry& entry);
    /// Whether the analyzer's checks let the complete layout stand.
    static bool readsRight(DefragContentAnalyzer& analyzer, const FileLayout& layout);
    void resolveFallback(uint64_t position);

    Utils::DataView* FView;
    uint64_t FEndOfScannedRange = 0;
    bool FVerbose = false;
    std::set<Utils::Extent, ExtentOrder> FDispatchedExtents;
    std::map<Utils::Extent, std::shared_ptr<DefragContentAnalyzer>, ExtentOrder> FPendingExtents;
    bool FDispatching = false;
    std::vector<HandlerEntry> FHandlers;
    std::deque<FoundFile> FAssembledFiles;
    std::map<uint64_t, AwaitingEntry> FAwaitingAnalyzers;

    std::vector<AllocationGeometry> FGeometry;
    DefragHandlerSlots FSlots;
    std::deque<ReturnedStart> FReturnedStarts;
    /// The largest absolute-end distance of a waiting analyzer: an extent can only reach
    /// analyzers starting less than this before it.
    uint64_t FLongestAwaitingSpan = 0;
    /// No waiting analyzer is resolvable below this position (a lower bound).
    uint64_t FEarliestAwaitingEnd = ~uint64_t(0);
};

/// The manager of a content scan with reassembly on, with the program's handler table.
std::shared_ptr<DefragManager> createDefragManager(Utils::DataView* view,
                                                   const std::vector<AllocationGeometry>& geometry);

}  // namespace ContentRecognition
