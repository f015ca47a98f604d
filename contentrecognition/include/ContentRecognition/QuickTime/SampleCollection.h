#pragma once
// Every sample (coded frame or audio packet) of the tracks of a movie, keyed by its offset in
// the logical file, and the subset a frame parser can check. A later sample at an offset
// already present replaces the earlier one.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition::QuickTime
{

class TrackInformation;

struct SampleSpecification
{
    uint32_t Size = 0;
    uint16_t TrackIndex = 0;
    uint16_t DescriptionIndex = 0;
    void describe(Log::ObjectDescriber& describer) const;
    friend bool operator==(const SampleSpecification&, const SampleSpecification&) = default;
};

class SampleCollection
{
public:
    using Samples = std::map<uint64_t, SampleSpecification>;

    /// Above this many samples a chunk is collected as one entry when the track has no frame
    /// parser: its bytes are all the strategies check.
    static constexpr uint64_t MaximumChunkEntrySize = 0xFFFFFFFF;

    explicit SampleCollection(bool verbose) : FVerbose(verbose) {}

    /// Expands the track's tables into FAllSamples. False with "Corrupted data. " when the
    /// chunk map names chunk 0 or a chunk past the offsets; false when the size table holds
    /// fewer samples than the chunks do. A constant-size track without a checkable format
    /// (collapse) gives one entry per chunk; a chunk of it over 4 GiB fails the track.
    [[nodiscard]] bool addTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex,
                                bool collapse = false);
    /// Rebuilds FAnalyzableSamples from the samples whose (track, description) pair is given.
    void selectAnalyzableSamples(const std::set<std::pair<uint32_t, uint32_t>>& pairs);

    const Samples& allSamples() const { return FAllSamples; }
    const Samples& analyzableSamples() const { return FAnalyzableSamples; }
    const std::vector<std::shared_ptr<TrackInformation>>& tracks() const { return FTracks; }
    bool verbose() const { return FVerbose; }

    /// No fields.
    void describe(Log::ObjectDescriber&) const {}

private:
    Samples FAllSamples;
    Samples FAnalyzableSamples;
    std::vector<std::shared_ptr<TrackInformation>> FTracks;
    bool FVerbose;
};

}  // namespace ContentRecognition::QuickTime
