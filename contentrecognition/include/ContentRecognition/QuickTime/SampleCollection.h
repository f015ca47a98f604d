#pragma once
// Every sample (coded frame or audio packet) of the tracks of a movie, keyed by its offset in
// the logical file, and the subset a frame parser can check. A later sample at an offset
// already present replaces the earlier one.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition::QuickTime
{

class TrackInformation;

struct SampleRecord
{
    uint32_t Size = 0;
    uint16_t TrackIndex = 0;
    uint16_t DescriptionIndex = 0;
    void describe(Log::ObjectDescriber& describer) const;
    friend bool operator==(const SampleRecord&, const SampleRecord&) = default;
};

/// Samples in ascending offset order, one per offset, read like a constant ordered map: a
/// sorted vector of (offset, sample), 16 bytes a sample where a tree node takes about 80 (a
/// phone movie holds 10^5-10^6 samples).
class SampleMap
{
public:
    using key_type = uint64_t;
    using mapped_type = SampleRecord;
    using value_type = std::pair<uint64_t, SampleRecord>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;
    using const_reverse_iterator = std::vector<value_type>::const_reverse_iterator;
    using size_type = size_t;

    SampleMap() = default;
    /// A later entry at an offset already given replaces the earlier one.
    SampleMap(std::initializer_list<value_type> entries);

    const_iterator begin() const { return FEntries.begin(); }
    const_iterator end() const { return FEntries.end(); }
    const_reverse_iterator rbegin() const { return FEntries.rbegin(); }
    const_reverse_iterator rend() const { return FEntries.rend(); }
    size_t size() const { return FEntries.size(); }
    bool empty() const { return FEntries.empty(); }

    /// The first sample at or after offset.
    const_iterator lower_bound(uint64_t offset) const
    {
        return std::partition_point(begin(), end(), [offset](const value_type& e) { return e.first < offset; });
    }
    /// The first sample after offset.
    const_iterator upper_bound(uint64_t offset) const
    {
        return std::partition_point(begin(), end(), [offset](const value_type& e) { return e.first <= offset; });
    }
    const_iterator find(uint64_t offset) const
    {
        const const_iterator it = lower_bound(offset);
        return it != end() && it->first == offset ? it : end();
    }
    size_t count(uint64_t offset) const { return find(offset) != end() ? 1 : 0; }
    bool contains(uint64_t offset) const { return find(offset) != end(); }
    /// std::out_of_range when no sample lies at offset.
    const SampleRecord& at(uint64_t offset) const
    {
        const const_iterator it = find(offset);
        if (it == end())
            throw std::out_of_range("no sample at this offset");
        return it->second;
    }

    friend bool operator==(const SampleMap&, const SampleMap&) = default;

private:
    friend class SampleCollection;
    /// Orders the entries from sortedEnd on and merges them into the sorted ones before; of
    /// entries at one offset the one appended last stays.
    void mergeAppended(size_t sortedEnd);

    std::vector<value_type> FEntries;
};

class SampleCollection
{
public:
    using Samples = SampleMap;

    /// Above this many samples a chunk is collected as one entry when the track has no frame
    /// parser: its bytes are all the strategies check.
    static constexpr uint64_t MaximumChunkEntrySize = 0xFFFFFFFF;
    /// The most sample entries one collection holds over all its tracks (64 MiB): a few
    /// hundred bytes of movie header can claim millions of samples per track through one
    /// sample-to-chunk run, and 65536 tracks of them.
    static constexpr uint64_t MaximumEntries = (uint64_t(64) << 20) / sizeof(SampleMap::value_type);

    explicit SampleCollection(bool verbose) : FVerbose(verbose) {}

    /// Expands the track's tables into FAllSamples. False with "Corrupted data. " when the
    /// chunk map names chunk 0 or a chunk past the offsets; false when the size table holds
    /// fewer samples than the chunks do. A constant-size track without a checkable format
    /// (collapse) gives one entry per chunk; a chunk of it over 4 GiB fails the track. A
    /// constant-size track collected one entry per sample is bounded like a per-sample table
    /// ("Too many entries: "). The entries are counted before anything is allocated: false with
    /// "Too many samples: " (and limitExceeded) when they would pass MaximumEntries.
    [[nodiscard]] bool addTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex,
                                bool collapse = false);
    /// Rebuilds FAnalyzableSamples from the samples whose (track, description) pair is given.
    void selectAnalyzableSamples(const std::set<std::pair<uint32_t, uint32_t>>& pairs);

    /// A track was refused because the collection would pass MaximumEntries.
    bool limitExceeded() const { return FLimitExceeded; }

    const Samples& allSamples() const { return FAllSamples; }
    const Samples& analyzableSamples() const { return FAnalyzableSamples; }
    const std::vector<std::shared_ptr<TrackInformation>>& tracks() const { return FTracks; }
    bool verbose() const { return FVerbose; }

    /// No fields.
    void describe(Log::ObjectDescriber&) const {}

private:
    /// The per-sample bound of a constant-size track and the collection's entry cap.
    bool fitsLimits(const TrackInformation& track, bool collapse);
    /// Appends the track's samples to FAllSamples, unordered; addTrack orders them.
    [[nodiscard]] bool appendTrack(const std::shared_ptr<TrackInformation>& track, uint16_t trackIndex, bool collapse);

    Samples FAllSamples;
    Samples FAnalyzableSamples;
    bool FLimitExceeded = false;
    std::vector<std::shared_ptr<TrackInformation>> FTracks;
    bool FVerbose;
};

}  // namespace ContentRecognition::QuickTime
