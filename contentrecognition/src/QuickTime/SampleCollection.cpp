#include "ContentRecognition/QuickTime/SampleCollection.h"

#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"

#include <stdexcept>

namespace ContentRecognition::QuickTime
{

void SampleSpecification::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Size", Size);
    describer.field("TrackIndex", TrackIndex);
    describer.field("DescriptionIndex", DescriptionIndex);
}

bool SampleCollection::addTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex,
                                bool collapse)
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Add " << Log::kv("Track", track);
    }
    const SampleSizes& sizes = track->FSampleSizes;
    const uint64_t chunkCount = track->FChunkOffsets.size();
    uint64_t sampleIndex = 0;
    for (auto it = track->FSampleChunkMap.begin(); it != track->FSampleChunkMap.end(); ++it) {
        const uint64_t firstChunk = it->first;
        const auto next = std::next(it);
        const uint64_t lastChunk = next == track->FSampleChunkMap.end() ? chunkCount : uint64_t(next->first) - 1;
        const SampleChunkMapEntry& entry = it->second;
        const SampleSpecification base{0, trackIndex, static_cast<uint16_t>(entry.SampleDescriptionIndex)};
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
                const uint64_t length = uint64_t(entry.SamplesPerChunk) * sizes.FFixedSize;
                if (length > MaximumChunkEntrySize) {
                    KX_LOG_THIS(Log::llWarning) << std::hex << "Chunk too large: "
                                                << Log::kv("ChunkIndex", j) << Log::kv("Track", track);
                    return false;
                }
                sampleIndex += entry.SamplesPerChunk;
                if (length == 0)
                    continue;
                SampleSpecification spec = base;
                spec.Size = static_cast<uint32_t>(length);
                FAllSamples[offset] = spec;
                continue;
            }
            for (uint32_t k = 0; k < entry.SamplesPerChunk; ++k) {
                SampleSpecification spec = base;
                spec.Size = sizes.sizeOf(sampleIndex);
                FAllSamples[offset] = spec;
                offset += spec.Size;
                ++sampleIndex;
            }
        }
    }
    FTracks.push_back(track);
    return true;
}

void SampleCollection::selectAnalyzableSamples(const std::set<std::pair<uint32_t, uint32_t>>& pairs)
{
    FAnalyzableSamples.clear();
    for (const auto& [offset, spec] : FAllSamples) {
        if (pairs.count({spec.TrackIndex, spec.DescriptionIndex}))
            FAnalyzableSamples.emplace_hint(FAnalyzableSamples.end(), offset, spec);
    }
}

}  // namespace ContentRecognition::QuickTime
