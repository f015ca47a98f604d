#pragma once
// Tells placements of a movie's pieces apart by decoding the frames they put in different
// places. For every track whose frames libavcodec decodes (FrameDecoder), the frames that reach
// into a range of the logical file are read where a placement puts them and decoded, from the
// first of them (the decoder reads a frame's syntax without the pictures it refers to) or from
// the sync sample before them; a frame the decoder finds an error in breaks the placement.
//
// A verdict stands only where the decoder is shown to read the track: a failure in the frames
// before the range (which every placement shares) says nothing of the placement, and a track
// whose frames before the first break do not decode cleanly (control) is not used at all.
// The work is bounded: at most MaximumWindowFrames frames per range and track, at most
// MaximumLeadFrames before them, and at most DecodeBudget bytes of frames per movie; beyond
// them the check says nothing.

#include "ContentRecognition/QuickTime/FrameDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Utils
{
class DataView;
class ExtentSet;
}

namespace ContentRecognition::QuickTime
{

class LogicalFile;

class PlacementDecoder
{
public:
    enum class EVerdict : uint8_t
    {
        /// Nothing was decoded in the range, or what was decoded says nothing of the placement.
        Unchecked,
        /// Every decoded frame of the range read right, and there was at least one.
        Clean,
        /// A frame of the range failed to decode.
        Broken
    };

    /// A range of more frames than this is not decoded (a track's frames in a few hundred KiB
    /// of a camera movie are a handful); nor when its sync sample lies more than
    /// MaximumLeadFrames before it (two seconds of 30 frames a second). DecodeBudget: bytes of
    /// frames one movie's placements may decode, a few seconds of decoding at most.
    static constexpr uint64_t MaximumWindowFrames = 16;
    static constexpr uint64_t MaximumLeadFrames = 60;
    static constexpr uint64_t DecodeBudget = uint64_t(32) << 20;

    /// The tracks of the file's sample collection that a decoder takes (one sample description
    /// each, chunks in file order). The view and the file outlive the decoder.
    PlacementDecoder(Utils::DataView* source, const LogicalFile& file);
    ~PlacementDecoder();
    PlacementDecoder(const PlacementDecoder&) = delete;
    PlacementDecoder& operator=(const PlacementDecoder&) = delete;

    /// Whether some track has a decoder.
    bool hasDecoders() const { return !FTracks.empty(); }

    /// Decodes the frames before lowest (logical) in place, as a control: tracks whose frames
    /// there do not decode cleanly are left out of every later check. The bytes before the
    /// first break of the file: placement holds them as at their source places.
    void control(const Utils::ExtentSet& placement, uint64_t logicalBase, uint64_t lowest);

    /// The frames that reach into [lowest, highest) (logical offsets), read where placement
    /// (extents of the view in file order, its first byte the logical offset logicalBase)
    /// puts them. fromSync: decoding begins at the sync sample before them instead of at the
    /// first of them.
    EVerdict check(const Utils::ExtentSet& placement, uint64_t logicalBase, uint64_t lowest,
                   uint64_t highest, bool fromSync = false);

private:
    struct Track;
    enum class ERead : uint8_t
    {
        Read,
        /// The placement does not hold all of the sample's bytes.
        NotHeld,
        /// The view cannot supply them.
        Unreadable
    };
    /// One track's verdict on the range.
    EVerdict checkTrack(Track& track, const Utils::ExtentSet& placement, uint64_t logicalBase,
                        uint64_t lowest, uint64_t highest, bool fromSync);
    /// The sample's bytes where the placement puts them, into FBuffer.
    ERead readSample(const Utils::ExtentSet& placement, uint64_t logicalBase, uint64_t offset, uint32_t size);

    Utils::DataView* FSource;
    std::vector<std::unique_ptr<Track>> FTracks;
    std::vector<uint8_t> FBuffer;
    uint64_t FBudget = DecodeBudget;
};

}  // namespace ContentRecognition::QuickTime
