/*
 * Finds the starts of possibly fragmented files and assembles them with per-format handlers.
 * scanUntil() moves forward through the view, and each candidate start gets an analyzer whose
 * result decides its path: delivered, returned as a bare start, or parked until more is known.
 * Extents known to be in use are passed to the parked analyzers, which may close their gaps and so
 * yield further extents. Callers fetch the outcome from two queues, assembled files and returned
 * starts, and call finalize() after the last scanUntil().
 */
#include "ContentRecognition/DefragManager.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/DefragContentAnalyzer.h"
#include "ContentRecognition/DefragContentHandler.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/DataViewSearchDb.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <exception>

namespace ContentRecognition
{

namespace
{
// Stands for no candidate, no border and no end alike. Being the largest value, it loses every
// std::min against a real offset.
constexpr uint64_t kNone = ~uint64_t(0);
constexpr uint64_t kSearchAhead = 0x40000;

/// Clears the dispatch flag however the dispatch loop is left.
class DispatchScope
{
public:
    // Must not be nested on one flag: the inner scope's end would clear it while the outer one
    // still runs.
    explicit DispatchScope(bool& flag) : FFlag(flag) { FFlag = true; }
    ~DispatchScope() { FFlag = false; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    bool& FFlag;
};
}  // namespace

DefragManager::DefragManager(Utils::DataView* view, std::vector<AllocationGeometry> geometry,
                             const DefragHandlerSlots& slots)
    : FView(view), FSlots(slots)
{
    // The geometry is filled before any handler is made, because the factories receive this
    // manager while it is still under construction.
    for (const AllocationGeometry& entry : geometry) {
        if (entry.isValid())
            FGeometry.push_back(entry);
    }
    for (size_t slot = 0; slot < FSlots.size(); ++slot) {
        if (!FSlots[slot].FCreateHandler)
            continue;
        std::shared_ptr<DefragContentHandler> handler = FSlots[slot].FCreateHandler(*this);
        if (!handler)
            continue;
        handler->setMaxSpan(FSlots[slot].FMaxSpan);
        HandlerEntry& entry = FHandlers.emplace_back();
        entry.FHandler = std::move(handler);
        // Slots without a factory or handler are skipped, so positions in FHandlers and FSlots can
        // differ: if slot 0 has no factory, FHandlers[0] belongs to slot 1.
        entry.FSlot = slot;
    }
    // The index serves the handlers' searches; without handlers nothing searches.
    if (FHandlers.empty())
        return;
    // An index already attached to the view is shared, not replaced. Keys are registered only
    // after one is certain to exist.
    if (!FView->getSearchDb())
        FView->setSearchDb(std::make_shared<Utils::DataViewSearchDb>());
    for (HandlerEntry& entry : FHandlers)
        entry.FHandler->registerSearchKeys(FView->getSearchDb());
}

DefragManager::~DefragManager() = default;

// Returns the slot of the first live handler that shares a file type with the definition, or -1.
// Slots whose handler was not created never match, so callers must test the sign before using the
// result as an index.
int DefragManager::slotOfContentType(const ContentTypeDefinition& definition) const
{
    for (const HandlerEntry& entry : FHandlers) {
        const std::vector<FileInf::EFileType>& types = FSlots[entry.FSlot].FFileTypes;
        for (FileInf::EFileType id : definition.FileTypeIds) {
            if (id == FileInf::ftUnknown)
                break;
            if (std::find(types.begin(), types.end(), id) != types.end())
                return static_cast<int>(entry.FSlot);
        }
    }
    return -1;
}

bool DefragManager::handlesContentType(const ContentTypeDefinition& definition) const
{
    return (definition.ScanFlags & Defragmentable) && slotOfContentType(definition) >= 0;
}

bool DefragManager::keepsInSignatureScan(const ContentTypeDefinition& definition) const
{
    return handlesContentType(definition) &&
           FSlots[static_cast<size_t>(slotOfContentType(definition))].FStaysInSignatureScan;
}

// Where entries overlap, the one listed first wins, so the order of the geometry matters. An
// offset outside all of them gets a default-constructed entry.
AllocationGeometry DefragManager::allocationAt(uint64_t offset) const
{
    for (const AllocationGeometry& entry : FGeometry) {
        if (entry.covers(offset))
            return entry;
    }
    return AllocationGeometry{};
}

bool DefragManager::knowsAllocationAt(uint64_t offset) const
{
    // allocationAt also returns an entry where none matches; asking that entry whether it covers
    // the offset tells the fallback from a real one.
    return allocationAt(offset).covers(offset);
}

// Returns the first allocation start at or after offset, or kNone. Each round works with the grid
// valid at one position and moves on to the next entry border when that grid has no start before
// it. The border lies above the position, so the loop advances until a start is found or no border
// is left.
uint64_t DefragManager::nextAllocationStart(uint64_t offset) const
{
    uint64_t at = offset;
    while (true) {
        const AllocationGeometry grid = allocationAt(at);
        // allocationAt gives the same entry up to the nearest entry border above the offset.
        uint64_t border = kNone;
        for (const AllocationGeometry& entry : FGeometry) {
            if (entry.FBegin > at)
                border = std::min(border, entry.FBegin);
            if (entry.FEnd > at)
                border = std::min(border, entry.FEnd);
        }
        // Distance to the next grid point, for a unit that is a power of two; unsigned wrap-around
        // makes it work for offsets past the origin. Origin 512, unit 4096 and offset 5000 give
        // 3704, thus the start 8704 = 512 + 2 * 4096.
        const uint64_t ahead = (grid.FOrigin - at) & (uint64_t(grid.FUnit) - 1);
        const uint64_t start = Utils::saturatingAdd(at, ahead);
        // A start on or past the border may belong to another entry's grid, so the search begins
        // anew at the border.
        if (start < border)
            return start;
        if (border == kNone)
            return kNone;
        at = border;
    }
}

// Hands out the oldest queued file and gives up its ownership; an empty queue yields a default
// FoundFile.
FoundFile DefragManager::takeAssembledFile()
{
    if (FAssembledFiles.empty())
        return FoundFile();
    FoundFile file = std::move(FAssembledFiles.front());
    FAssembledFiles.pop_front();
    return file;
}

DefragManager::ReturnedStart DefragManager::takeReturnedStart()
{
    if (FReturnedStarts.empty())
        return ReturnedStart();
    const ReturnedStart start = FReturnedStarts.front();
    FReturnedStarts.pop_front();
    return start;
}

void DefragManager::setVerbose(bool verbose)
{
    FVerbose = verbose;
    for (HandlerEntry& entry : FHandlers)
        entry.FHandler->setVerbose(verbose);
}

void DefragManager::describe(Log::ObjectDescriber& describer) const
{
    std::ostream& out = describer.output();
    const auto flags = out.flags();
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    describer.field("FEndOfScannedRange", FEndOfScannedRange);
    describer.field("AwaitingAnalyzers", FAwaitingAnalyzers.size());
    describer.field("AssembledFiles", FAssembledFiles.size());
    out.flags(flags);
}

// --- Scanning for candidates ----------------------------------------------------------------

void DefragManager::scanUntil(uint64_t position)
{
    scanCandidatesUntil(position);
    // Runs after the scan, so analyzers it has just parked are already in the map.
    resolveAwaiting(position);
}

void DefragManager::finalize()
{
    // Files that start after the last hand-over are searched first.
    scanCandidatesUntil(FView->size());
    KX_LOG_THIS(Log::llWarning) << "Have " << FAwaitingAnalyzers.size()
                                << " analyzers awaiting further information";
    for (const auto& [start, entry] : FAwaitingAnalyzers)
        KX_LOG_THIS(Log::llWarning) << std::hex << Log::kv("Analyzer", entry.FAnalyzer);
    // kNone exceeds every real offset, so no position limit holds the remaining analyzers back.
    resolveAwaiting(kNone);
    KX_LOG_THIS(Log::llInfo) << "Finalized";
}

void DefragManager::scanCandidatesUntil(uint64_t position)
{
    // A position that does not lie ahead of the scanned range is ignored; the scan never moves
    // backwards.
    if (FEndOfScannedRange >= position)
        return;
    while (FEndOfScannedRange < position) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Scan for file header: "
                                      << Log::kv("FEndOfScannedRange", FEndOfScannedRange)
                                      << Log::kv("EndPosition", position);
        }
        // Done anew for each candidate, as the range's begin has moved and stored finds may now
        // lie before it.
        refreshCandidates(Utils::Extent(FEndOfScannedRange, position));
        // The lowest candidate; on a tie the entry later in the table wins.
        const HandlerEntry* best = nullptr;
        for (const HandlerEntry& entry : FHandlers) {
            if (entry.FCandidate != kNone && (!best || entry.FCandidate <= best->FCandidate))
                best = &entry;
        }
        if (!best) {
            FEndOfScannedRange = position;
            break;
        }
        const uint64_t candidate = best->FCandidate;
        processCandidate(candidate, *best);
        // One past the candidate, not past its file: starts inside an assembled file are still
        // examined. It also guarantees progress in each round.
        FEndOfScannedRange = candidate + 1;
    }
    pruneDispatchedExtents();
}

void DefragManager::refreshCandidates(const Utils::Extent& range)
{
    // Handlers search up to 256 KiB (the content scan's hand-over step) past the range: the
    // next hand-over then finds its range searched, and the grid positions were read while
    // the scan's bytes around them were still in the view's buffers.
    const uint64_t ahead = std::max(range.end(), std::min(FView->size(), Utils::saturatingAdd(range.end(), kSearchAhead)));
    for (HandlerEntry& entry : FHandlers) {
        const Utils::Extent& searched = entry.FSearchedRange;
        // An earlier search can be reused if it covers the range's begin and its find, if there
        // was one, has not been passed yet.
        const bool known = searched.begin() <= range.begin() && range.begin() <= searched.end() &&
                           (entry.FFound == kNone || entry.FFound >= range.begin());
        if (!known) {
            entry.FSearchedRange = Utils::Extent(range.begin(), ahead);
            entry.FFound = search(entry, range.begin(), ahead);
        } else if (entry.FFound == kNone && searched.end() < ahead) {
            // Only the unsearched tail is read. If 0x100000 to 0x180000 held nothing and the range
            // now starts at 0x140000 with ahead at 0x1C0000, the search runs from 0x180000 to
            // 0x1C0000.
            const uint64_t from = searched.end();
            entry.FSearchedRange = Utils::Extent(searched.begin(), ahead);
            entry.FFound = search(entry, from, ahead);
        }
        // The first start of the searched range lies at or after the range's begin.
        entry.FCandidate = entry.FFound < range.end() ? entry.FFound : kNone;
    }
}

uint64_t DefragManager::search(HandlerEntry& entry, uint64_t from, uint64_t to)
{
    const uint64_t candidate = entry.FHandler->findNextHeader(*FView, from, to);
    // Scanning relies on candidates inside the range: anything else would move it back.
    return candidate < from || candidate >= to ? kNone : candidate;
}

// Runs one analyzer at a candidate start. Exact results are delivered and failed ones are returned
// as starts. An ambiguous layout is first tried against the extents already dispatched, and is
// parked if they do not complete it.
void DefragManager::processCandidate(uint64_t offset, const HandlerEntry& entry)
{
    const size_t slot = entry.FSlot;
    const std::shared_ptr<DefragContentAnalyzer> analyzer = entry.FHandler->createAnalyzer(offset);
    if (!analyzer) {
        returnStart(offset, slot);
        return;
    }
    // A handler that lets an exception out (bytes the view cannot supply, say) has its start
    // carved as it stands, as one that failed.
    uint8_t result = DefragContentAnalyzer::Failed;
    try {
        result = analyzer->assembleFile();
    } catch (const std::exception& error) {
        KX_LOG_THIS(Log::llWarning) << "Exception during analysis" << Log::kv("Analyzer", analyzer)
                                    << Log::kv("Error", error.what());
    } catch (...) {
        KX_LOG_THIS(Log::llWarning) << "Exception during analysis" << Log::kv("Analyzer", analyzer);
    }
    if (result == DefragContentAnalyzer::Exact) {
        // Extents first: files they complete are queued before this one.
        Utils::ExtentSet extents;
        analyzer->layout().extents(offset, extents);
        addAllocatedExtents(extents, analyzer);
        deliverAssembledFile(analyzer, slot);
        return;
    }
    if (result != DefragContentAnalyzer::Ambiguous) {
        returnStart(*analyzer, slot);
        return;
    }

    FileLayout& layout = analyzer->layout();
    const uint64_t end = absoluteEnd(*analyzer);
    // Without a known end there is no bound for the walk over the dispatched extents, so it is
    // skipped.
    if (end != kNone) {
        // Extents that begin before the start cannot be made relative: they are passed over.
        for (auto it = FDispatchedExtents.lower_bound(offset);
             it != FDispatchedExtents.end() && it->begin() < end; ++it) {
            const Utils::Extent relative(it->begin() - offset, it->end() - offset);
            if (layout.fixGapsFromAllocation(relative) && layout.isComplete()) {
                // A layout completed by outside extents must also pass completionStands; otherwise
                // its start is returned and no file is delivered.
                if (!completionStands(*analyzer)) {
                    returnStart(*analyzer, slot);
                    return;
                }
                Utils::ExtentSet extents;
                layout.extents(offset, extents);
                addAllocatedExtents(extents, analyzer);
                deliverAssembledFile(analyzer, slot);
                return;
            }
        }
    }
    // Parked before its certain extents go out: they may complete other analyzers, whose extents
    // can then reach this one in the same dispatch.
    park(analyzer, slot);
    Utils::ExtentSet certain;
    layout.certainExtents(offset, certain);
    addAllocatedExtents(certain, analyzer);
}

// Converts the layout's end, relative to the file's start, into a view offset: start 0x1000 and
// end 0x3000 give 0x4000.
uint64_t DefragManager::absoluteEnd(const DefragContentAnalyzer& analyzer)
{
    const uint64_t end = analyzer.layout().sourceEnd();
    // A sum at or past all ones is no end.
    return end == kNone ? kNone : Utils::saturatingAdd(analyzer.start(), end);
}

void DefragManager::park(const std::shared_ptr<DefragContentAnalyzer>& analyzer, size_t slot)
{
    const uint64_t start = analyzer->start();
    const uint64_t end = absoluteEnd(*analyzer);
    // Keyed by start, which gives dispatchAllocatedExtent its ordered walk; a second analyzer for
    // the same start would replace the first.
    FAwaitingAnalyzers[start] = AwaitingEntry{analyzer, slot, end};
    if (end != kNone) {
        // Never lowered here. A value that is too large merely makes dispatchAllocatedExtent look
        // at more analyzers, while one too small would make it miss some.
        FLongestAwaitingSpan = std::max(FLongestAwaitingSpan, end - start);
        FEarliestAwaitingEnd = std::min(FEarliestAwaitingEnd, end);
    }
}

void DefragManager::returnStart(uint64_t offset, size_t slot)
{
    FReturnedStarts.push_back(ReturnedStart{offset, slot});
}

void DefragManager::returnStart(const DefragContentAnalyzer& analyzer, size_t slot)
{
    // The third field tells the receiver that the analyzer does not check placements; the overload
    // without an analyzer leaves it at its default.
    FReturnedStarts.push_back(ReturnedStart{analyzer.start(), slot, !analyzer.checksPlacements()});
}

// --- Delivery -------------------------------------------------------------------------------

void DefragManager::deliverAssembledFile(const std::shared_ptr<DefragContentAnalyzer>& analyzer,
                                         size_t slot, bool confirmed)
{
    // No effect for an analyzer that was never parked. The caller's pointer must not be the one
    // inside the map entry, which this erase destroys.
    FAwaitingAnalyzers.erase(analyzer->start());
    KX_LOG_THIS(Log::llInfo) << std::hex << "Delivering assembled file: "
                             << Log::kv("Analyzer", analyzer);
    bool delivered = false;
    if (analyzer->layout().isComplete()) {
        Utils::ExtentSet extents;
        analyzer->layout().extents(analyzer->start(), extents);
        delivered = appendAssembledFile(*analyzer, std::move(extents), confirmed);
    }
    // An incomplete layout or one without extents still leaves a trace: its start goes back to the
    // caller.
    if (!delivered)
        returnStart(*analyzer, slot);
}

bool DefragManager::appendAssembledFile(const DefragContentAnalyzer& analyzer,
                                        Utils::ExtentSet extents, bool confirmed)
{
    if (extents.isEmpty())
        return false;
    FoundFile& file = FAssembledFiles.emplace_back();
    file.contentType = nullptr;
    file.fileTypeId = analyzer.fileTypeId();
    file.extents = std::move(extents);
    // Needs both the analyzer's own verification and a caller that vouches for the result.
    file.verified = confirmed && analyzer.isVerified();
    return true;
}

// --- Allocated extents ----------------------------------------------------------------------

void DefragManager::addAllocatedExtents(const Utils::ExtentSet& extents,
                                        const std::shared_ptr<DefragContentAnalyzer>& source)
{
    // Without handlers no analyzer can ever use an extent.
    if (FHandlers.empty() || extents.isEmpty())
        return;
    // One extent while nothing is queued (every carved file of one piece) skips the queue.
    const bool direct = !FDispatching && FPendingExtents.empty() && extents.count() == 1;
    if (!direct) {
        for (const Utils::Extent& extent : extents) {
            // Extents already dispatched are left out, which keeps analyzers from feeding each
            // other the same extents without end.
            if (!extent.isEmpty() && !FDispatchedExtents.contains(extent))
                FPendingExtents[extent] = source;
        }
        // A call from within a running dispatch only queues; the loop below, in the outer call,
        // picks the extents up. This avoids recursion.
        if (FDispatching)
            return;
    }

    DispatchScope scope(FDispatching);
    Analyzers touched;
    if (direct) {
        const Utils::Extent& extent = extents.front();
        if (extent.isEmpty() || !FDispatchedExtents.insert(extent).second)
            return;
        dispatchAllocatedExtent(extent, source.get(), touched);
        publishTouched(touched);
    }
    // The inner loop empties the queue before anything is published, so an analyzer improved by
    // several extents publishes once for the batch. Publishing may refill the queue, hence the
    // outer loop.
    while (!FPendingExtents.empty()) {
        while (!FPendingExtents.empty()) {
            auto node = FPendingExtents.extract(FPendingExtents.begin());
            FDispatchedExtents.insert(node.key());
            dispatchAllocatedExtent(node.key(), node.mapped().get(), touched);
        }
        publishTouched(touched);
    }
}

void DefragManager::dispatchAllocatedExtent(const Utils::Extent& extent,
                                            const DefragContentAnalyzer* source,
                                            Analyzers& touched)
{
    if (FAwaitingAnalyzers.empty())
        return;
    // Only analyzers that start at or before the extent's begin, and less than the longest
    // span before it, can take it.
    const uint64_t lowest =
        extent.begin() > FLongestAwaitingSpan ? extent.begin() - FLongestAwaitingSpan : 0;
    std::vector<AwaitingEntry> completed;
    // With a longest span of 0x5000, an extent at 0x8000 starts the walk at 0x3000: an analyzer at
    // 0x2000 would end by 0x7000.
    for (auto it = FAwaitingAnalyzers.lower_bound(lowest);
         it != FAwaitingAnalyzers.end() && it->first <= extent.begin(); ++it) {
        const uint64_t start = it->first;
        const AwaitingEntry& entry = it->second;
        // An analyzer learns nothing from its own extents, and one without a known end, or ending
        // at or before the extent's begin, cannot place it.
        if (entry.FAnalyzer.get() == source || entry.FAbsoluteEnd == kNone ||
            extent.begin() >= entry.FAbsoluteEnd)
            continue;
        // Cannot go below zero, as the walk stops at starts beyond the extent's begin. Start
        // 0x1000 turns 0x3000 to 0x5000 into 0x2000 to 0x4000.
        const Utils::Extent relative(extent.begin() - start, extent.end() - start);
        FileLayout& layout = entry.FAnalyzer->layout();
        if (!layout.fixGapsFromAllocation(relative))
            continue;
        const bool complete = layout.isComplete();
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace)
                << std::hex
                << (complete ? "Completed inexact analyzer with external allocation info. "
                             : "Improved inexact analyzer with external allocation info. ")
                << Log::kv("RelativeExtent", relative) << Log::kv("Analyzer", entry.FAnalyzer);
        }
        // Copied and handled after the walk, because delivery erases map entries and would
        // invalidate the iterator.
        if (complete)
            completed.push_back(entry);
        if (std::find(touched.begin(), touched.end(), entry.FAnalyzer) == touched.end())
            touched.push_back(entry.FAnalyzer);
    }
    for (const AwaitingEntry& entry : completed) {
        FAwaitingAnalyzers.erase(entry.FAnalyzer->start());
        if (completionStands(*entry.FAnalyzer))
            deliverAssembledFile(entry.FAnalyzer, entry.FSlot);
        else
            returnStart(*entry.FAnalyzer, entry.FSlot);
    }
}

// Passes on what the touched analyzers now know: every extent of a complete layout, but only the
// certain ones of an incomplete one. Must run while FDispatching is set, so that the extents are
// queued and touched does not change during the loop.
void DefragManager::publishTouched(Analyzers& touched)
{
    for (const std::shared_ptr<DefragContentAnalyzer>& analyzer : touched) {
        Utils::ExtentSet extents;
        if (analyzer->layout().isComplete())
            analyzer->layout().extents(analyzer->start(), extents);
        else
            analyzer->layout().certainExtents(analyzer->start(), extents);
        addAllocatedExtents(extents, analyzer);
    }
    touched.clear();
}

// Drops extents that end within the scanned range. Later candidates start at or after its end and
// look only at extents from their own start on, so these can no longer help them.
void DefragManager::pruneDispatchedExtents()
{
    // Ordered by begin: only extents that begin below the scanned range can end below it.
    for (auto it = FDispatchedExtents.begin();
         it != FDispatchedExtents.end() && it->begin() < FEndOfScannedRange;) {
        if (it->end() <= FEndOfScannedRange)
            it = FDispatchedExtents.erase(it);
        else
            ++it;
    }
}

std::shared_ptr<DefragManager> createDefragManager(Utils::DataView* view,
                                                   const std::vector<AllocationGeometry>& geometry)
{
    // Leaves the handler table to the constructor's default argument.
    return std::make_shared<DefragManager>(view, geometry);
}

}  // namespace ContentRecognition
