#include "ContentRecognition/QuickTime/PlacementDecoder.h"

#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/Log.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>

namespace ContentRecognition::QuickTime
{

namespace
{

/// Frames before the first break decoded as the control.
constexpr uint64_t kControlFrames = 3;
/// The view is read in pieces of this size (the analyzer joins at most 64 KiB).
constexpr uint32_t kReadPiece = 1 << 16;

}  // namespace

struct PlacementDecoder::Track
{
    std::unique_ptr<FrameDecoder> FDecoder;
    /// The samples in decoding order (the chunks lie in file order): logical offset, size,
    /// whether decoding may begin there.
    std::vector<uint64_t> FOffsets;
    std::vector<uint32_t> FSizes;
    std::vector<bool> FSync;
    bool FUsable = true;

    /// The first sample that ends after offset; the count when none.
    size_t firstEndingAfter(uint64_t offset) const
    {
        size_t i = static_cast<size_t>(std::upper_bound(FOffsets.begin(), FOffsets.end(), offset) - FOffsets.begin());
        if (i > 0 && Utils::saturatingAdd(FOffsets[i - 1], FSizes[i - 1]) > offset)
            --i;
        return i;
    }
};

PlacementDecoder::PlacementDecoder(Utils::DataView* source, const LogicalFile& file) : FSource(source)
{
    const std::shared_ptr<SampleCollection> samples = file.samples();
    if (!samples)
        return;
    for (size_t u = 0; u < file.trackCount() && u < 0x10000; ++u) {
        const std::shared_ptr<TrackInformation> info = file.track(u);
        // One description per track: a run of frames never changes its configuration.
        if (info->FVideoSampleDescriptions.size() + info->FAudioSampleDescriptions.size() != 1)
            continue;
        const bool video = !info->FVideoSampleDescriptions.empty();
        const std::string& code = video ? info->FVideoSampleDescriptions.begin()->second.FormatCode
                                        : info->FAudioSampleDescriptions.begin()->second.FormatCode;
        const std::vector<uint8_t>& config = video ? info->FVideoSampleDescriptions.begin()->second.DecoderConfig
                                                   : info->FAudioSampleDescriptions.begin()->second.DecoderConfig;
        const FrameDecoder::ECodec codec = FrameDecoder::codecOf(code);
        // Samples in offset order are in decoding order only when the chunks are.
        if (codec == FrameDecoder::ECodec::None || !std::is_sorted(info->FChunkOffsets.begin(), info->FChunkOffsets.end()))
            continue;
        auto track = std::make_unique<Track>();
        const std::vector<uint32_t>& sync = info->FSyncSamples;
        const bool everySync = !video || !info->FHasSyncSamples;
        uint32_t number = 0;
        for (const auto& [offset, sample] : samples->allSamples()) {
            if (sample.TrackIndex != u)
                continue;
            ++number;
            track->FOffsets.push_back(offset);
            track->FSizes.push_back(sample.Size);
            track->FSync.push_back(everySync || std::binary_search(sync.begin(), sync.end(), number));
        }
        if (track->FOffsets.empty())
            continue;
        track->FDecoder = FrameDecoder::create(codec, config);
        if (track->FDecoder)
            FTracks.push_back(std::move(track));
    }
}

PlacementDecoder::~PlacementDecoder() = default;

PlacementDecoder::ERead PlacementDecoder::readSample(const Utils::ExtentSet& placement, uint64_t logicalBase,
                                                    uint64_t offset, uint32_t size)
{
    if (offset < logicalBase)
        return ERead::NotHeld;
    Utils::ExtentSet pieces;
    const uint64_t begin = offset - logicalBase;
    if (!placement.mapRange(Utils::Extent(begin, Utils::saturatingAdd(begin, size)), pieces) || pieces.sum() != size)
        return ERead::NotHeld;
    FBuffer.resize(size);
    size_t done = 0;
    for (const Utils::Extent& piece : pieces) {
        for (uint64_t at = piece.begin(); at < piece.end();) {
            const auto length = static_cast<uint32_t>(std::min<uint64_t>(piece.end() - at, kReadPiece));
            const uint8_t* data = FSource->getData(at, length);
            if (data == nullptr)
                return ERead::Unreadable;
            std::memcpy(FBuffer.data() + done, data, length);
            done += length;
            at += length;
        }
    }
    return ERead::Read;
}

PlacementDecoder::EVerdict PlacementDecoder::checkTrack(Track& track, const Utils::ExtentSet& placement,
                                                        uint64_t logicalBase, uint64_t lowest, uint64_t highest,
                                                        bool fromSync)
{
    const size_t first = track.firstEndingAfter(lowest);
    const size_t count = track.FOffsets.size();
    if (first >= count || track.FOffsets[first] >= highest)
        return EVerdict::Unchecked;
    // Both walks stop at their caps: the sample tables come from the disk.
    size_t last = first;
    while (last + 1 < count && track.FOffsets[last + 1] < highest && last - first + 1 <= MaximumWindowFrames)
        ++last;
    if (last - first + 1 > MaximumWindowFrames)
        return EVerdict::Unchecked;
    // Without the pictures a frame refers to, the decoder still reads the frame's own syntax:
    // decoding begins at the range's first frame, or at the sync sample before it.
    size_t start = first;
    if (fromSync) {
        while (start > 0 && !track.FSync[start] && first - start <= MaximumLeadFrames)
            --start;
        if (!track.FSync[start] || first - start > MaximumLeadFrames)
            return EVerdict::Unchecked;
    }
    const auto verdictOf = [&](size_t at, EVerdict verdict) {
        if (Log::globalThreshold.load(std::memory_order_relaxed) <= Log::llTrace) {
            KX_LOG(Log::llTrace) << "Decoded frames " << start << "-" << at << " of " << first << "-" << last
                                 << " (codec " << int(track.FDecoder->codec()) << "): "
                                 << (verdict == EVerdict::Clean ? "clean" : verdict == EVerdict::Broken ? "broken" : "unchecked");
        }
        return verdict;
    };
    track.FDecoder->restart();
    for (size_t i = start; i <= last; ++i) {
        const uint32_t size = track.FSizes[i];
        if (size > FBudget)
            return verdictOf(i, EVerdict::Unchecked);
        FBudget -= size;
        const ERead read = readSample(placement, logicalBase, track.FOffsets[i], size);
        if (read != ERead::Read) {
            // A frame of the range that the placement does not hold cannot be the movie's;
            // one before the range, or bytes the view cannot supply, say nothing.
            return verdictOf(i, read == ERead::NotHeld && i >= first ? EVerdict::Broken : EVerdict::Unchecked);
        }
        if (!track.FDecoder->decode(FBuffer.data(), size))
            return verdictOf(i, i < first ? EVerdict::Unchecked : EVerdict::Broken);
    }
    return verdictOf(last, track.FDecoder->finish() ? EVerdict::Clean : EVerdict::Broken);
}

void PlacementDecoder::control(const Utils::ExtentSet& placement, uint64_t logicalBase, uint64_t lowest)
{
    for (const std::unique_ptr<Track>& track : FTracks) {
        // The last few frames that end at or before lowest.
        const size_t end = track->firstEndingAfter(lowest);
        if (end == 0)
            continue;
        const size_t begin = end - std::min<size_t>(end, kControlFrames);
        const uint64_t lowest = track->FOffsets[begin];
        const uint64_t highest = track->FOffsets[end - 1] + 1;
        // As the checks do: from the first frame, else from the sync sample before it.
        EVerdict verdict = checkTrack(*track, placement, logicalBase, lowest, highest, false);
        if (verdict != EVerdict::Clean)
            verdict = checkTrack(*track, placement, logicalBase, lowest, highest, true);
        track->FUsable = verdict == EVerdict::Clean;
    }
}

PlacementDecoder::EVerdict PlacementDecoder::check(const Utils::ExtentSet& placement, uint64_t logicalBase,
                                                   uint64_t lowest, uint64_t highest, bool fromSync)
{
    EVerdict verdict = EVerdict::Unchecked;
    for (const std::unique_ptr<Track>& track : FTracks) {
        if (!track->FUsable)
            continue;
        const EVerdict one = checkTrack(*track, placement, logicalBase, lowest, highest, fromSync);
        if (one == EVerdict::Broken)
            return EVerdict::Broken;
        if (one == EVerdict::Clean)
            verdict = EVerdict::Clean;
    }
    return verdict;
}

}  // namespace ContentRecognition::QuickTime
