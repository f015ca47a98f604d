#pragma once
// The QuickTime/MP4 file being rebuilt: its top-level atoms in file order, each with the layout
// section that says where its bytes lie in the source; the layout made of those sections; the
// source position where the media data is believed to begin; the tracks of the movie atom and
// the sample collection built from them.
//
// Copies share the atoms, tracks and sample collection.

#include "ContentRecognition/FileLayout.h"
#include "ContentRecognition/QuickTime/AtomContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Utils
{
class DataView;
}

namespace ContentRecognition::QuickTime
{

class SampleCollection;
class TrackInformation;

class LogicalFile : public AtomContainer
{
public:
    explicit LogicalFile(Utils::DataView* source) : FSource(source) {}

    /// Layout (rebuilt first when stale), CandidateMdatPositionInSource, Tracks, Samples,
    /// then the children.
    void describe(Log::ObjectDescriber& describer) const override;
    void setVerbose(bool verbose) override { FVerbose = verbose; }
    void childInserted(const std::shared_ptr<AtomInformation>&) override { FLayoutValid = false; }

    /// One section per top-level atom, in order; rebuilt when a child was inserted since.
    const FileLayout& layout() const;
    /// Exactly one top-level "moov".
    bool hasMoov() const;
    /// A top-level "mdat" longer than its header.
    bool hasMediaData() const;
    bool hasMoovAndMediaData() const { return hasMoov() && hasMediaData(); }

    size_t trackCount() const { return FTracks.size(); }
    /// std::out_of_range outside.
    std::shared_ptr<TrackInformation> track(size_t i) const { return FTracks.at(i); }
    const std::shared_ptr<SampleCollection>& samples() const { return FSamples; }

    /// One track per "trak" of the movie atom that parses; false without a movie atom, or when
    /// every track failed.
    [[nodiscard]] bool createTrackInformation();
    /// A new sample collection of every track (tracks created first when there are none).
    [[nodiscard]] bool createSampleCollection();
    /// A sample collection was refused for holding more entries than one analyzer may: the
    /// movie is carved as without reassembly.
    bool sampleLimitExceeded() const { return FSampleLimitExceeded; }

    Utils::DataView* source() const { return FSource; }
    uint64_t FCandidateMdatPositionInSource = ~uint64_t(0);

private:
    Utils::DataView* FSource;
    mutable bool FLayoutValid = false;
    mutable FileLayout FLayout;
    std::vector<std::shared_ptr<TrackInformation>> FTracks;
    std::shared_ptr<SampleCollection> FSamples;
    bool FSampleLimitExceeded = false;
};

}  // namespace ContentRecognition::QuickTime
