/*
 * Flattens a track's chunk and sample tables into one vector of file offsets and records, kept
 * sorted by offset and shared by all tracks added. addTrack checks the expected number of entries
 * against the limits, lets appendTrack write unsorted at the vector's end, then has mergeAppended
 * restore the order and drop repeated offsets. Between those last two steps the vector is out of
 * order, so no lookup may run there. selectAnalyzableSamples filters the finished collection into
 * a second map and relies on that order.
 */
#include "ContentRecognition/QuickTime/SampleCollection.h"

#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace ContentRecognition::QuickTime
{

namespace
{

/// The entries addTrack makes of a track: one per sample, or one per chunk when collapsed;
/// never more than the size table or the chunk offsets hold.
uint64_t expectedEntries(const TrackInformation& track, bool collapse)
{
    const uint64_t chunkCount = track.FChunkOffsets.size();
    const uint64_t limit = collapse ? chunkCount : track.FSampleSizes.count();
    uint64_t total = 0;
    // With 5 chunks and a map of {1: 3 samples, 4: 2 samples}, chunks 1 to 3 give 9 and chunks 4
    // and 5 give 4: 13 entries, or 5 when collapsed.
    for (auto it = track.FSampleChunkMap.begin(); it != track.FSampleChunkMap.end() && total < limit; ++it) {
        const auto next = std::next(it);
        const uint64_t first = std::max<uint64_t>(it->first, 1);
        const uint64_t last = std::min(next == track.FSampleChunkMap.end() ? chunkCount : uint64_t(next->first) - 1, chunkCount);
        if (last >= first)
            total += (last - first + 1) * (collapse ? 1 : uint64_t(it->second.SamplesPerChunk));
    }
    return std::min(total, limit);
}

}  // namespace

void SampleRecord::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Size", Size);
    describer.field("TrackIndex", TrackIndex);
    describer.field("DescriptionIndex", DescriptionIndex);
}

SampleMap::SampleMap(std::initializer_list<value_type> entries) : FEntries(entries)
{
    // Treats the whole list as newly appended, so the entries may come in any order and the last
    // of equal offsets wins.
    mergeAppended(0);
}

// Needs the entries before sortedEnd to be sorted and unique. Offsets 10, 20, 30 followed by
// appended 20, 40 become 10, 20, 30, 40, with the appended record at 20.
void SampleMap::mergeAppended(size_t sortedEnd)
{
    const auto byOffset = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    const auto middle = FEntries.begin() + static_cast<std::ptrdiff_t>(sortedEnd);
    // A track's chunks usually come in file order: its samples are then sorted already. Both
    // steps are stable, so of equal offsets the entry appended last stays last.
    if (!std::is_sorted(middle, FEntries.end(), byOffset))
        std::stable_sort(middle, FEntries.end(), byOffset);
    if (middle == FEntries.end())
        return;
    auto first = FEntries.begin();
    // Merging is skipped when the appended part starts beyond the old end. Equality must take the
    // merge path, or the duplicate at the seam would stay.
    if (sortedEnd > 0 && middle->first <= std::prev(middle)->first) {
        // Entries below the first appended offset cannot move; lower_bound also includes an old
        // entry equal to it, so that it gets replaced.
        first = std::lower_bound(FEntries.begin(), middle, *middle, byOffset);
        std::inplace_merge(first, middle, FEntries.end(), byOffset);
    } else {
        first = middle;
    }
    // Keep the last of each run of equal offsets.
    auto out = first;
    for (auto it = first; it != FEntries.end(); ++it) {
        if (out != first && std::prev(out)->first == it->first)
            *std::prev(out) = *it;
        else
            *out++ = *it;
    }
    FEntries.erase(out, FEntries.end());
}

bool SampleCollection::addTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex,
                                bool collapse)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Add " << Log::kv("Track", track);
    }
    // A track refused here leaves the collection as it was; one that fails in appendTrack may
    // leave samples behind, though it is not listed in FTracks.
    if (!fitsLimits(*track, collapse))
        return false;
    // The samples added before a failure or an exception stay, in order.
    const size_t sortedEnd = FAllSamples.size();
    bool added = false;
    try {
        added = appendTrack(track, trackIndex, collapse);
    } catch (...) {
        // Later calls take the existing entries as sorted, so the order is restored before the
        // exception leaves.
        FAllSamples.mergeAppended(sortedEnd);
        throw;
    }
    FAllSamples.mergeAppended(sortedEnd);
    if (added)
        FTracks.push_back(track);
    return added;
}

bool SampleCollection::fitsLimits(const TrackInformation& track, bool collapse)
{
    const SampleSizes& sizes = track.FSampleSizes;
    // parseStsz does not bound the count of a constant-size table, so it is checked here when each
    // sample would become an entry.
    if (!collapse && sizes.isFixed() && sizes.count() > TrackInformation::MaximumTableEntries) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Too many entries: " << Log::kv("Track", track)
                                    << Log::kv("NumberOfEntries", sizes.count());
        return false;
    }
    const uint64_t entries = expectedEntries(track, collapse);
    // Compared by subtraction so that no sum can overflow; this needs the collection to hold at
    // most MaximumEntries already.
    if (entries > MaximumEntries - FAllSamples.size()) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Too many samples: " << Log::kv("Track", track)
                                    << Log::kv("NumberOfEntries", entries)
                                    << Log::kv("Collected", FAllSamples.size());
        FLimitExceeded = true;
        return false;
    }
    return true;
}

// Chunks at 1000 and 2000 with two samples each, sized 10, 20, 30 and 40, give offsets 1000, 1010,
// 2000 and 2030.
bool SampleCollection::appendTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex,
                                   bool collapse)
{
    const SampleSizes& sizes = track->FSampleSizes;
    const uint64_t chunkCount = track->FChunkOffsets.size();
    std::vector<SampleMap::value_type>& samples = FAllSamples.FEntries;
    samples.reserve(samples.size() + expectedEntries(*track, collapse));
    // Runs on across chunks, since the size table is indexed by sample within the whole track.
    uint64_t sampleIndex = 0;
    for (auto it = track->FSampleChunkMap.begin(); it != track->FSampleChunkMap.end(); ++it) {
        const uint64_t firstChunk = it->first;
        const auto next = std::next(it);
        // A map entry holds up to the chunk before the next entry, and the last one up to the
        // final chunk.
        const uint64_t lastChunk = next == track->FSampleChunkMap.end() ? chunkCount : uint64_t(next->first) - 1;
        const SampleChunkMapEntry& entry = it->second;
        const SampleRecord base{0, trackIndex, static_cast<uint16_t>(entry.SampleDescriptionIndex)};
        for (uint64_t j = firstChunk; j <= lastChunk; ++j) {
            // Chunks count from 1: a first chunk of 0 names no chunk.
            if (j == 0 || j > chunkCount) {
                KX_LOG_THIS(Log::llWarning) << std::hex << "Corrupted data. " << Log::kv("ChunkIndex", j)
                                            << Log::kv("Track", track);
                return false;
            }
            uint64_t offset = track->FChunkOffsets[j - 1];
            // A constant-size table describes count samples: a chunk map needing more is
            // short, like a per-sample table.
            if (sizes.isFixed() && sampleIndex + entry.SamplesPerChunk > sizes.count())
                throw std::out_of_range("sample-size table shorter than the chunk map");
            if (collapse) {
                // Widened before multiplying, so the size check sees the true product. Collapsing
                // needs a constant sample size, as no per-sample size is read here.
                const uint64_t length = uint64_t(entry.SamplesPerChunk) * sizes.FFixedSize;
                if (length > MaximumChunkEntrySize) {
                    KX_LOG_THIS(Log::llWarning) << std::hex << "Chunk too large: "
                                                << Log::kv("ChunkIndex", j) << Log::kv("Track", track);
                    return false;
                }
                // Advanced before the empty-chunk test, so the count check above still includes
                // these samples.
                sampleIndex += entry.SamplesPerChunk;
                if (length == 0)
                    continue;
                SampleRecord spec = base;
                spec.Size = static_cast<uint32_t>(length);
                samples.emplace_back(offset, spec);
                continue;
            }
            for (uint32_t k = 0; k < entry.SamplesPerChunk; ++k) {
                SampleRecord spec = base;
                spec.Size = sizes.sizeOf(sampleIndex);
                // A sample of size 0 leaves the offset unchanged, so the next sample in the chunk
                // gets the same one and replaces it in mergeAppended.
                samples.emplace_back(offset, spec);
                offset += spec.Size;
                ++sampleIndex;
            }
        }
    }
    return true;
}

void SampleCollection::selectAnalyzableSamples(const std::set<std::pair<uint32_t, uint32_t>>& pairs)
{
    const auto analyzable = [&pairs](const SampleMap::value_type& e) {
        return pairs.count({e.second.TrackIndex, e.second.DescriptionIndex}) != 0;
    };
    // Counted first: the subset is often nearly all samples, and growing by doubling would
    // leave up to half of it unused.
    std::vector<SampleMap::value_type>& selected = FAnalyzableSamples.FEntries;
    // Clearing keeps the capacity; shrinking asks for the old buffer to be released before the new
    // one is reserved.
    selected.clear();
    selected.shrink_to_fit();
    selected.reserve(static_cast<size_t>(std::count_if(FAllSamples.begin(), FAllSamples.end(), analyzable)));
    // Copying keeps the source order, so the subset needs no sort of its own.
    std::copy_if(FAllSamples.begin(), FAllSamples.end(), std::back_inserter(selected), analyzable);
}

}  // namespace ContentRecognition::QuickTime
