// Settling the analyzers that still wait for extents once the scan has passed their span (or
// ended): entropy, then every placement of a few open gaps, then every gap at its first place.

#include "ContentRecognition/DefragContentAnalyzer.h"
#include "ContentRecognition/DefragManager.h"
#include "ContentRecognition/EntropyResolver.h"
#include "Log/Log.h"
#include "Utils/ExtentSet.h"

#include <algorithm>

namespace ContentRecognition
{

namespace
{
/// Layouts with more placements than this go to the fallback.
constexpr uint64_t kMaxDeliveredPermutations = 8;
/// An analyzer that checks placements weighs at most this many; with more the start goes back.
constexpr uint64_t kMaxCheckedPlacements = 256;
}  // namespace

void DefragManager::resolveAwaiting(uint64_t position)
{
    if (FAwaitingAnalyzers.empty())
        return;
    // Nothing waiting ends at or below the position: no stage would select anything.
    if (position != ~uint64_t(0) && position < FEarliestAwaitingEnd)
        return;
    resolveEntropy(position);
    if (!FAwaitingAnalyzers.empty())
        resolvePermutate(position);
    if (!FAwaitingAnalyzers.empty())
        resolveFallback(position);

    FLongestAwaitingSpan = 0;
    FEarliestAwaitingEnd = ~uint64_t(0);
    for (const auto& [start, entry] : FAwaitingAnalyzers) {
        if (entry.FAbsoluteEnd == ~uint64_t(0))
            continue;
        FLongestAwaitingSpan = std::max(FLongestAwaitingSpan, entry.FAbsoluteEnd - start);
        FEarliestAwaitingEnd = std::min(FEarliestAwaitingEnd, entry.FAbsoluteEnd);
    }
}

std::vector<uint64_t> DefragManager::resolvableStarts(uint64_t position) const
{
    std::vector<uint64_t> starts;
    for (const auto& [start, entry] : FAwaitingAnalyzers) {
        if (position == ~uint64_t(0) ||
            (entry.FAbsoluteEnd != ~uint64_t(0) && entry.FAbsoluteEnd <= position))
            starts.push_back(start);
    }
    return starts;
}

void DefragManager::resolveEntropy(uint64_t position)
{
    for (uint64_t start : resolvableStarts(position)) {
        const auto it = FAwaitingAnalyzers.find(start);
        if (it == FAwaitingAnalyzers.end())
            continue;
        const AwaitingEntry entry = it->second;
        // Entropy cannot tell compressed media from random bytes: an analyzer that checks its
        // placements settles them by its own checks alone.
        if (entry.FAnalyzer->checksPlacements())
            continue;
        EntropyResolver resolver(*entry.FAnalyzer, FVerbose);
        FileLayout resolved;
        uint8_t result = EntropyResolver::Failed;
        try {
            result = resolver.resolve(entry.FAnalyzer->layout().sections(), resolved);
        } catch (...) {
            // The file's bytes could not be read: it is carved from its start as it stands.
            KX_LOG_THIS(Log::llWarning) << "Exception during entropy resolution" << Log::kv("Analyzer", entry.FAnalyzer);
            FAwaitingAnalyzers.erase(it);
            returnStart(*entry.FAnalyzer, entry.FSlot);
            continue;
        }
        if (result == EntropyResolver::Failed)
            continue;
        if (result == EntropyResolver::AllDefined) {
            KX_LOG_THIS(Log::llInfo) << std::hex << "Delivering entropy resolved "
                                     << Log::kv("Analyzer", entry.FAnalyzer)
                                     << Log::kv("ResolvedLayout", resolved);
            entry.FAnalyzer->setLayout(resolved);
            deliverAssembledFile(entry.FAnalyzer, entry.FSlot, false);
            continue;
        }
        KX_LOG_THIS(Log::llInfo) << std::hex << "Improved but not completed by entropy resolution "
                                 << Log::kv("Analyzer", entry.FAnalyzer)
                                 << Log::kv("ResolvedLayout", resolved);
        entry.FAnalyzer->setLayout(resolved);
        it->second.FAbsoluteEnd = absoluteEnd(*entry.FAnalyzer);
    }
}

bool DefragManager::readsRight(DefragContentAnalyzer& analyzer, const FileLayout& layout)
{
    std::vector<Utils::ExtentSet> placement(1);
    layout.extents(0, placement.front());
    return analyzer.choosePlacement(placement).FIndex == 0;
}

bool DefragManager::completionStands(DefragContentAnalyzer& analyzer)
{
    if (!analyzer.checksPlacements() || readsRight(analyzer, analyzer.layout()))
        return true;
    KX_LOG_GLOBAL(Log::llInfo) << std::hex << "Layout completed by other files refuted by the file's checks "
                               << Log::kv("Analyzer", &analyzer);
    return false;
}

void DefragManager::choosePlacement(uint64_t start, const AwaitingEntry& entry)
{
    // One file per start: the placement the file's own checks single out. Where several read
    // right and none is singled out, or none reads right, the start goes back to be carved as
    // without reassembly, not verified: a placement picked among several is as likely to be
    // damaged as to be the file.
    const FileLayout& layout = entry.FAnalyzer->layout();
    const uint64_t count = layout.permutationCount();
    DefragContentAnalyzer::PlacementChoice chosen;
    std::vector<Utils::ExtentSet> placements;
    if (count <= kMaxCheckedPlacements) {
        placements.resize(count);
        for (uint64_t index = 0; index < count; ++index)
            layout.extentsForPermutation(0, placements[index], index);
        chosen = entry.FAnalyzer->choosePlacement(placements);
    }
    FAwaitingAnalyzers.erase(start);
    if (chosen.FIndex >= placements.size() || !chosen.FSingledOut) {
        KX_LOG_THIS(Log::llInfo) << std::hex
                                 << (chosen.FIndex >= placements.size() ? "No placement of " : "No single placement of ")
                                 << count << " reads right, returning " << Log::kv("Analyzer", entry.FAnalyzer);
        returnStart(*entry.FAnalyzer, entry.FSlot);
        return;
    }
    KX_LOG_THIS(Log::llInfo) << std::hex << "Delivering the confirmed placement " << chosen.FIndex << " of " << count
                             << " of " << Log::kv("Analyzer", entry.FAnalyzer);
    Utils::ExtentSet extents = std::move(placements[chosen.FIndex]);
    extents.shift(start);
    if (!appendAssembledFile(*entry.FAnalyzer, std::move(extents), true))
        returnStart(*entry.FAnalyzer, entry.FSlot);
}

void DefragManager::resolvePermutate(uint64_t position)
{
    for (uint64_t start : resolvableStarts(position)) {
        const auto it = FAwaitingAnalyzers.find(start);
        if (it == FAwaitingAnalyzers.end())
            continue;
        const AwaitingEntry entry = it->second;
        if (entry.FAnalyzer->checksPlacements()) {
            choosePlacement(start, entry);
            continue;
        }
        const FileLayout& layout = entry.FAnalyzer->layout();
        const uint64_t count = layout.permutationCount();
        if (count > kMaxDeliveredPermutations)
            continue;
        KX_LOG_THIS(Log::llInfo) << std::hex << "Delivering " << count << " permutations of "
                                 << Log::kv("Analyzer", entry.FAnalyzer);
        bool delivered = false;
        // Several copies of one start: none of them is known to be the file.
        for (uint64_t index = 0; index < count; ++index) {
            Utils::ExtentSet extents;
            layout.extentsForPermutation(start, extents, index);
            delivered = appendAssembledFile(*entry.FAnalyzer, std::move(extents), false) || delivered;
        }
        FAwaitingAnalyzers.erase(it);
        if (!delivered)
            returnStart(*entry.FAnalyzer, entry.FSlot);
    }
}

void DefragManager::resolveFallback(uint64_t position)
{
    for (uint64_t start : resolvableStarts(position)) {
        const auto it = FAwaitingAnalyzers.find(start);
        if (it == FAwaitingAnalyzers.end())
            continue;
        const AwaitingEntry entry = it->second;
        KX_LOG_THIS(Log::llInfo) << std::hex << "Delivering fallback of "
                                 << Log::kv("Analyzer", entry.FAnalyzer);
        entry.FAnalyzer->layout().defineGapsAtFirstPossibility();
        deliverAssembledFile(entry.FAnalyzer, entry.FSlot, false);
    }
}

}  // namespace ContentRecognition
