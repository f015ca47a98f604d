#include "ContentRecognition/QuickTime/SampleAnalyzer.h"

#include "ContentRecognition/QuickTime/GapPlacer.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <utility>

namespace ContentRecognition::QuickTime
{

namespace
{

constexpr uint64_t kUnknownPosition = ~uint64_t(0);
constexpr uint64_t kGapWindow = uint64_t(1) << 20;
/// A motion-JPEG frame whose every byte reads right up to its end-of-image marker proves its
/// place on its own.
constexpr uint32_t kWholeJpegScore = 10;
/// Samples looked back at for the last video frame before a failing sample.
constexpr size_t kMaximumFloorSteps = 64;
/// The gap search tries the failing sample and at most this many after it, no further than
/// kProbeReach behind it.
constexpr size_t kMaximumProbes = 8;
constexpr uint64_t kProbeReach = uint64_t(4) << 20;
/// More places than this for one gap are not weighed by the sample bodies.
constexpr uint64_t kMaximumNarrowedPlaces = 256;
/// Sample bodies larger than this are not read; a gap's places are weighed by at most this
/// many samples; an analyzer reads at most this many bytes of sample bodies (beyond it, the
/// starts alone decide, as without body checks).
constexpr uint32_t kMaximumBodySize = 16 << 20;
constexpr size_t kMaximumWeighedSamples = 64;
constexpr uint64_t kBodyBudget = uint64_t(64) << 20;
/// A shift is split into breaks only within this many places and this many lengths, into at
/// most this many breaks, and with at most this many trials (a break at a place with a length)
/// for each number of breaks: every two-way split of those places and lengths fits in it.
constexpr uint64_t kMaximumSplitPlaces = 16;
constexpr uint64_t kMaximumSplitLengths = 1024;
constexpr size_t kMaximumBreaks = 2 + SampleAnalyzer::Placement::MaximumLaterBreaks;
constexpr uint64_t kMaximumSplitTrials = uint64_t(1) << 18;
/// PCM: frames per window, and the mean step between neighbouring samples of a channel (as
/// a share of the full scale) above which a window reads as foreign bytes. Sound steps far
/// less; random bytes step a third of the scale on average.
constexpr uint32_t kPcmWindowFrames = 64;
constexpr double kPcmForeignStep = 0.25;
/// A single step this many times the window's mean, and above this share of the full scale,
/// is where foreign bytes meet the sound.
constexpr double kPcmJumpFactor = 16;
constexpr double kPcmJumpFloor = 1.0 / 16;

/// Bytes of the logical file at their places in the source, read through the view in blocks.
class PlacedReader
{
public:
    using Placement = SampleAnalyzer::Placement;
    PlacedReader(Utils::DataView* source, const Placement& placement, uint64_t& budget,
                 uint64_t limit = kUnknownPosition)
        : FSource(source), FPlacement(placement), FSize(source->size()), FBudget(budget), FLimit(limit)
    {
    }

    /// Whether the reads ran out of the analyzer's budget (the answer then means nothing).
    bool exhausted() const { return FExhausted; }
    /// Whether a read reached the limit, past which the bytes are not known yet.
    bool reachedLimit() const { return FReachedLimit; }

    /// The byte, or -1 when the source cannot supply it, it lies at or past the limit, or the
    /// budget is spent.
    int at(uint64_t logical)
    {
        if (logical >= FLimit) {
            FReachedLimit = true;
            return -1;
        }
        if (FBudget == 0) {
            FExhausted = true;
            return -1;
        }
        --FBudget;
        const uint64_t position = FPlacement.sourceOf(logical);
        if (FData == nullptr || position < FBlock || position - FBlock >= FLength) {
            constexpr uint64_t kBlock = 4096;
            if (position >= FSize)
                return -1;
            FBlock = position / kBlock * kBlock;
            FLength = static_cast<uint32_t>(std::min<uint64_t>(kBlock, FSize - FBlock));
            FData = FSource->getData(FBlock, FLength);
            if (FData == nullptr) {
                FBlock = position;
                FLength = 1;
                FData = FSource->getData(position, 1);
                if (FData == nullptr)
                    return -1;
            }
        }
        return FData[position - FBlock];
    }

private:
    Utils::DataView* FSource;
    Placement FPlacement;
    uint64_t FSize;
    uint64_t& FBudget;
    uint64_t FLimit;
    bool FExhausted = false;
    bool FReachedLimit = false;
    const uint8_t* FData = nullptr;
    uint64_t FBlock = 0;
    uint32_t FLength = 0;
};

/// A JPEG image from SOI through its marker segments and entropy-coded data to EOI, with
/// nothing but 00 or FF padding behind EOI up to the sample's end.
bool jpegReadsRight(PlacedReader& bytes, uint64_t begin, uint32_t size)
{
    const uint64_t end = begin + size;
    if (bytes.at(begin) != 0xFF || bytes.at(begin + 1) != 0xD8)
        return false;
    uint64_t at = begin + 2;
    while (true) {
        if (at + 1 >= end || bytes.at(at) != 0xFF)
            return false;
        int marker = bytes.at(at + 1);
        while (marker == 0xFF && at + 2 < end) {
            ++at;
            marker = bytes.at(at + 1);
        }
        at += 2;
        if (marker == 0xD9) {
            for (; at < end; ++at) {
                const int pad = bytes.at(at);
                if (pad != 0x00 && pad != 0xFF)
                    return false;
            }
            return true;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker < 0xC0 || marker == 0xD8)
            return false;
        if (at + 1 >= end)
            return false;
        const int high = bytes.at(at), low = bytes.at(at + 1);
        if (high < 0 || low < 0 || (high << 8 | low) < 2)
            return false;
        at += uint64_t(high << 8 | low);
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: FF only as FF 00, a restart marker or fill before a marker.
        while (at < end) {
            const int b = bytes.at(at);
            if (b < 0)
                return false;
            if (b != 0xFF) {
                ++at;
                continue;
            }
            if (at + 1 >= end)
                return false;
            const int next = bytes.at(at + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                at += 2;
            else if (next == 0xFF)
                ++at;
            else
                break;
        }
    }
}

/// An AVC frame's units (4-byte lengths) walked to the frame's end: no forbidden bit, only the
/// unit types the frame check walks over, at least one coded slice.
bool avcReadsRight(PlacedReader& bytes, uint64_t begin, uint32_t size)
{
    const uint64_t end = begin + size;
    uint64_t at = begin;
    bool slice = false;
    while (at < end) {
        if (end - at < 5)
            return false;
        uint64_t length = 0;
        for (uint64_t i = 0; i < 4; ++i) {
            const int b = bytes.at(at + i);
            if (b < 0)
                return false;
            length = length << 8 | uint64_t(b);
        }
        const int header = bytes.at(at + 4);
        if (header < 0 || (header & 0x80) != 0)
            return false;
        const int type = header & 0x1F;
        if (type == 1 || type == 5)
            slice = true;
        else if (type < 6 || type > 12)
            return false;
        at += 4 + length;
    }
    return at == end && slice;
}

/// Every window of the PCM samples steps like sound; false at the first that jumps like
/// foreign bytes or cannot be read.
bool pcmReadsRight(PlacedReader& bytes, uint64_t begin, uint32_t size, uint32_t width,
                   uint32_t channels, bool bigEndian)
{
    const uint64_t frame = uint64_t(width) * channels;
    const uint64_t frames = size / frame;
    const double scale = double(uint64_t(1) << (8 * width));
    auto sample = [&](uint64_t at, bool& ok) {
        int64_t value = 0;
        for (uint32_t i = 0; i < width; ++i) {
            const int b = bytes.at(at + (bigEndian ? i : width - 1 - i));
            if (b < 0)
                ok = false;
            value = value << 8 | (b & 0xFF);
        }
        // Sign-extend.
        if (value >= int64_t(1) << (8 * width - 1))
            value -= int64_t(1) << (8 * width);
        return value;
    };
    for (uint64_t first = 0; first + kPcmWindowFrames <= frames; first += kPcmWindowFrames) {
        double steps = 0, largest = 0;
        bool ok = true;
        // Each window also takes the step from the frame before it: a jump between windows
        // counts too.
        const uint64_t from = first == 0 ? 0 : first - 1;
        for (uint32_t c = 0; c < channels; ++c) {
            int64_t previous = sample(begin + from * frame + c * width, ok);
            for (uint64_t f = from + 1; f < first + kPcmWindowFrames; ++f) {
                const int64_t value = sample(begin + f * frame + c * width, ok);
                const double step = double(value > previous ? value - previous : previous - value);
                steps += step;
                largest = std::max(largest, step);
                previous = value;
            }
        }
        if (!ok)
            return false;
        const double mean = steps / double((first + kPcmWindowFrames - 1 - from) * channels);
        if (mean > kPcmForeignStep * scale)
            return false;
        // Sound that moves smoothly does not leap: where its bytes meet foreign ones (a smooth
        // picture read as sound, silence) the level jumps far beyond the window's steps.
        if (largest > kPcmJumpFactor * mean && largest > kPcmJumpFloor * scale)
            return false;
    }
    return true;
}

}  // namespace

void describe(ESampleAnalyzerResult value, Log::ObjectDescriber& describer)
{
    static const char* const names[] = {"SamplesOk", "SamplesIncorrect", "UnableToEvaluate"};
    if (value < std::size(names))
        describer.value(names[value]);
    else
        describer.value("(ESampleAnalyzerResult) " + std::to_string(unsigned(value)));
}

// --- FrameCursor ------------------------------------------------------------------------------

FrameCursor::FrameCursor(uint64_t parentBegin, uint64_t sourceBegin, const Samples& samples)
    : FParentBegin(parentBegin), FSourceBegin(sourceBegin), FSamples(&samples),
      FCurrent(samples.begin())
{
    update();
}

uint64_t& FrameCursor::trackCount(uint16_t track) { return FTrackCounts[track]; }

uint64_t& FrameCursor::pairCount(uint16_t track, uint16_t description)
{
    return FPairCounts[(uint32_t(track) << 16) | description];
}

uint16_t FrameCursor::trackIndex() const
{
    const auto& [offset, spec] = *FCurrent;
    return spec.TrackIndex;
}

uint16_t FrameCursor::descriptionIndex() const
{
    const auto& [offset, spec] = *FCurrent;
    return spec.DescriptionIndex;
}

bool FrameCursor::advance()
{
    if (atEnd())
        return false;
    const uint16_t track = trackIndex();
    ++FFileCount;
    ++trackCount(track);
    ++pairCount(track, descriptionIndex());
    ++FCurrent;
    update();
    return true;
}

bool FrameCursor::retreat()
{
    if (atFirst())
        return false;
    --FCurrent;
    const uint16_t track = trackIndex();
    --FFileCount;
    --trackCount(track);
    --pairCount(track, descriptionIndex());
    update();
    return true;
}

void FrameCursor::update()
{
    if (atEnd()) {
        FFrame = FrameInfo();
        return;
    }
    const auto& [offset, spec] = *FCurrent;
    // Wraps like the positions it stands for: a frame the view cannot hold fails its check.
    FFrame.OffsetInSource = offset + FSourceBegin - FParentBegin;
    FFrame.Size = spec.Size;
    FFrame.FrameIndexInFile = FFileCount;
    FFrame.FrameIndexInTrack = trackCount(spec.TrackIndex);
    FFrame.FrameIndexInTrackAndDescription = pairCount(spec.TrackIndex, spec.DescriptionIndex);
}

FrameInfo FrameCursor::shifted(uint64_t d) const
{
    FrameInfo frame = FFrame;
    frame.OffsetInSource += d;
    return frame;
}

// --- GapLengthCandidates ----------------------------------------------------------------------

GapLengthCandidates::GapLengthCandidates(const FileLayoutSection& section, uint64_t budget,
                                         uint32_t unit)
    : FUnit(std::max<uint32_t>(unit, 1)), FWindow(std::max<uint64_t>(kGapWindow, FUnit))
{
    const uint64_t defined = section.definedGapSum();
    const uint64_t room = budget > defined ? budget - defined : 0;
    uint64_t start = section.gaps().empty() ? FUnit : section.gaps().back().length();
    start = std::min(start, room);
    FUpper = std::min(Utils::saturatingAdd(room - room % FUnit, FUnit), MaximumGap + 1);

    FForwardNext = start;
    FForwardEnd = std::min(Utils::saturatingAdd(start, FWindow), FUpper);
    FBackwardEnd = std::min(start, FUpper);
    FBackwardBegin = start >= FUnit + FWindow ? start - FWindow : FUnit;
    FBackwardNext = FBackwardBegin;
    FBackwardDone = FBackwardBegin >= FBackwardEnd && FBackwardEnd <= FUnit;
}

bool GapLengthCandidates::next(uint64_t& length)
{
    while (true) {
        const bool forwardLeft = FForwardNext < FUpper;
        if (!forwardLeft && FBackwardDone)
            return false;
        if (FForwardTurn && forwardLeft) {
            if (FForwardNext < FForwardEnd) {
                length = FForwardNext;
                FForwardNext = Utils::saturatingAdd(FForwardNext, FUnit);
                if (length != 0)
                    return true;
                continue;
            }
            // The window is done: the next one begins where it ended; the other side's turn.
            FForwardNext = FForwardEnd;
            FForwardEnd = std::min(Utils::saturatingAdd(FForwardEnd, FWindow), FUpper);
            FForwardTurn = false;
            continue;
        }
        if (!FForwardTurn && !FBackwardDone) {
            if (FBackwardNext < FBackwardEnd) {
                length = FBackwardNext;
                FBackwardNext += FUnit;
                if (length != 0)
                    return true;
                continue;
            }
            if (FBackwardBegin <= FUnit) {
                FBackwardDone = true;
            } else {
                FBackwardEnd = FBackwardBegin;
                FBackwardBegin = FBackwardEnd >= FUnit + FWindow ? FBackwardEnd - FWindow : FUnit;
                FBackwardNext = FBackwardBegin;
            }
            FForwardTurn = true;
            continue;
        }
        FForwardTurn = !FForwardTurn;
    }
}

// --- SampleAnalyzer ---------------------------------------------------------------------------

SampleAnalyzer::SampleAnalyzer(Utils::DataView* source, std::shared_ptr<LogicalFile> file,
                               bool verbose, uint32_t unit, uint64_t maximumSpan)
    : FSource(source), FFile(std::move(file)), FVerbose(verbose),
      FUnit(std::max<uint32_t>(unit, 1)), FMaximumSpan(maximumSpan)
{
    FBodyBudget = kBodyBudget;
    initialize();
}

SampleAnalyzer::~SampleAnalyzer() = default;

PlacementDecoder* SampleAnalyzer::decoder()
{
    if (!FDecoder && FFile->samples())
        FDecoder = std::make_unique<PlacementDecoder>(FSource, *FFile);
    return FDecoder.get();
}

PlacementDecoder::EVerdict SampleAnalyzer::decodes(const Utils::ExtentSet& file, const std::vector<Utils::Extent>& ranges)
{
    using EVerdict = PlacementDecoder::EVerdict;
    PlacementDecoder* frames = decoder();
    if (frames == nullptr || !frames->hasDecoders() || ranges.empty())
        return EVerdict::Unchecked;
    if (!FControlled) {
        frames->control(file, 0, ranges.front().begin());
        FControlled = true;
    }
    EVerdict verdict = EVerdict::Unchecked;
    for (const Utils::Extent& range : ranges) {
        EVerdict one = frames->check(file, 0, range.begin(), range.end());
        if (one == EVerdict::Broken)
            one = frames->check(file, 0, range.begin(), range.end(), true);
        if (one == EVerdict::Broken)
            return one;
        if (one == EVerdict::Clean)
            verdict = one;
    }
    return verdict;
}

PlacementDecoder::EVerdict SampleAnalyzer::judge(const Utils::ExtentSet& extents, uint64_t logicalBase,
                                                 uint64_t lowest, uint64_t highest, bool fromSync)
{
    using EVerdict = PlacementDecoder::EVerdict;
    FLastJudgeDecoded = false;
    if (!readsRight(extents, {Utils::Extent(lowest, highest)}, logicalBase))
        return EVerdict::Broken;
    PlacementDecoder* frames = decoder();
    if (frames == nullptr || !frames->hasDecoders())
        return EVerdict::Unchecked;
    FLastJudgeDecoded = true;
    return frames->check(extents, logicalBase, lowest, highest, fromSync);
}

void SampleAnalyzer::controlDecoding(const Utils::ExtentSet& extents, uint64_t logicalBase, uint64_t lowest)
{
    if (PlacementDecoder* frames = decoder()) {
        frames->control(extents, logicalBase, lowest);
        FControlled = true;
    }
}

void SampleAnalyzer::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FFile", FFile);
}

void SampleAnalyzer::initialize()
{
    FAnalyzable = false;
    if (!FFile->samples() && !FFile->createSampleCollection()) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Could not create sample collection for "
                                    << Log::kv("FFile", FFile);
        return;
    }
    FParsers.clear();
    uint32_t supported = 0;
    for (size_t u = 0; u < FFile->trackCount(); ++u) {
        const std::shared_ptr<TrackInformation> track = FFile->track(u);
        const auto trackIndex = static_cast<uint32_t>(u);
        for (const auto& [key, description] : track->FVideoSampleDescriptions) {
            std::shared_ptr<FrameParser> parser = createVideoFrameParser(FSource, description.Format);
            supported += parser ? 1 : 0;
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Using video parser: " << Log::kv("Parser", parser)
                                          << Log::kv("TrackIndex", trackIndex)
                                          << Log::kv("Description", description);
            }
            FParsers[trackIndex][key] = std::move(parser);
        }
        for (const auto& [key, description] : track->FAudioSampleDescriptions) {
            std::shared_ptr<FrameParser> parser = createAudioFrameParser(FSource, description.Format);
            supported += parser ? 1 : 0;
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Using audio parser: " << Log::kv("Parser", parser)
                                          << Log::kv("TrackIndex", trackIndex)
                                          << Log::kv("Description", description);
            }
            FParsers[trackIndex][key] = std::move(parser);
        }
    }
    if (supported == 0) {
        KX_LOG_THIS(Log::llWarning) << "No supported track formats";
        FParsers.clear();
        return;
    }
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (const auto& [trackIndex, descriptions] : FParsers) {
        for (const auto& [descriptionIndex, parser] : descriptions) {
            if (!parser)
                continue;
            parser->setup(FFile, trackIndex, descriptionIndex);
            pairs.emplace(trackIndex, descriptionIndex);
        }
    }
    FFile->samples()->selectAnalyzableSamples(pairs);
    FAnalyzable = !FFile->samples()->analyzableSamples().empty();
    collectSoundChunks();
}

void SampleAnalyzer::collectSoundChunks()
{
    // The sample collection leaves out tracks of samples of 4 bytes or less (16-bit PCM):
    // their chunks are weighed by the gap places all the same.
    std::vector<SampleMap::value_type> chunks;
    FSoundChunks.clear();
    for (size_t u = 0; u < FFile->trackCount() && u < 0x10000; ++u) {
        const std::shared_ptr<TrackInformation> track = FFile->track(u);
        const SampleSizes& sizes = track->FSampleSizes;
        if (!sizes.isFixed() || sizes.FFixedSize > 4 || sizes.FFixedSize == 0)
            continue;
        const uint64_t count = track->FChunkOffsets.size();
        for (auto it = track->FSampleChunkMap.begin(); it != track->FSampleChunkMap.end(); ++it) {
            const auto next = std::next(it);
            const uint64_t last = next == track->FSampleChunkMap.end() ? count : std::min<uint64_t>(next->first - 1, count);
            const auto description = static_cast<uint16_t>(it->second.SampleDescriptionIndex);
            if (pcmFormat(static_cast<uint16_t>(u), description).FBytes == 0)
                continue;
            const uint64_t length = uint64_t(it->second.SamplesPerChunk) * sizes.FFixedSize;
            if (length == 0 || length > 0xFFFFFFFF)
                continue;
            for (uint64_t j = std::max<uint64_t>(it->first, 1); j <= last; ++j)
                chunks.emplace_back(track->FChunkOffsets[j - 1],
                                    SampleRecord{static_cast<uint32_t>(length), static_cast<uint16_t>(u), description});
        }
    }
    std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FSoundChunks = std::move(chunks);
}

FrameCursor SampleAnalyzer::cursor(uint64_t parentBegin, uint64_t sourceBegin) const
{
    return FrameCursor(parentBegin, sourceBegin, FFile->samples()->analyzableSamples());
}

FrameParser* SampleAnalyzer::parserOf(const FrameCursor& cursor) const
{
    return parserOf(cursor.trackIndex(), cursor.descriptionIndex());
}

FrameParser* SampleAnalyzer::parserOf(uint16_t track, uint16_t description) const
{
    const auto descriptions = FParsers.find(track);
    if (descriptions == FParsers.end())
        return nullptr;
    const auto parser = descriptions->second.find(description);
    return parser == descriptions->second.end() ? nullptr : parser->second.get();
}

bool SampleAnalyzer::readsRight(const Utils::ExtentSet& file, const std::vector<Utils::Extent>& ranges,
                                uint64_t logicalBase)
{
    bool right = true;
    const auto weigh = [&](const auto& samples) {
        for (const Utils::Extent& range : ranges) {
            // The sample that holds the range's first byte (samples do not overlap), then those
            // that begin inside the range.
            auto it = std::partition_point(samples.begin(), samples.end(),
                                           [&](const auto& e) { return e.first <= range.begin(); });
            if (it != samples.begin())
                --it;
            for (; right && it != samples.end() && it->first < range.end(); ++it) {
                if (Utils::saturatingAdd(it->first, it->second.Size) > range.begin())
                    right = placedSampleReadsRight(file, it->first, it->second, logicalBase);
            }
        }
    };
    weigh(FFile->samples()->analyzableSamples());
    weigh(FSoundChunks);
    return right;
}

bool SampleAnalyzer::placedSampleReadsRight(const Utils::ExtentSet& file, uint64_t logical,
                                            const SampleRecord& sample, uint64_t logicalBase)
{
    Utils::ExtentSet pieces;
    if (logical < logicalBase ||
        !file.mapRange(Utils::Extent(logical - logicalBase, Utils::saturatingAdd(logical - logicalBase, sample.Size)), pieces) ||
        pieces.sum() < sample.Size)
        return false;
    FrameParser* parser = parserOf(sample.TrackIndex, sample.DescriptionIndex);
    if (pieces.count() == 1) {
        // Whole at one place: the frame check, and the body check where the format has one.
        const uint64_t source = pieces.front().begin();
        if (parser != nullptr && !parser->examineFrame(FrameInfo{source, sample.Size}))
            return false;
        return checkBody(logical, sample, Placement{source - logical, 0, 0}) != EBody::Foreign;
    }
    // Cut by breaks: the body read across them. Where the format has no body check, or the
    // breaks are too many to place, nothing is said.
    if (pieces.count() > 2 + Placement::MaximumLaterBreaks)
        return true;
    Placement placement;
    uint64_t at = logical;
    size_t index = 0;
    for (const Utils::Extent& piece : pieces) {
        const uint64_t shift = piece.begin() - at;
        if (index == 0) {
            placement.FBefore = placement.FMiddle = placement.FAfter = shift;
        } else if (index == 1) {
            placement.FBreakAt = at;
            placement.FMiddle = placement.FAfter = shift;
            placement.FSecondBreakAt = ~uint64_t(0);
        } else if (index == 2) {
            placement.FSecondBreakAt = at;
            placement.FAfter = shift;
        } else {
            placement.FLaterBreakAt[placement.FLaterCount] = at;
            placement.FLaterShift[placement.FLaterCount++] = shift;
        }
        at += piece.size();
        ++index;
    }
    if (parser != nullptr && parser->isAvc()) {
        PlacedReader bytes(FSource, placement, FBodyBudget);
        return avcReadsRight(bytes, logical, sample.Size) || bytes.exhausted();
    }
    return checkBody(logical, sample, placement) != EBody::Foreign;
}

bool SampleAnalyzer::check(const FrameCursor& cursor, uint64_t shift, uint32_t* score)
{
    FrameParser* parser = parserOf(cursor);
    if (parser == nullptr || !parser->examineFrame(cursor.shifted(shift), score))
        return false;
    if (!isJpeg(cursor.trackIndex(), cursor.descriptionIndex()))
        return true;
    const SampleRecord sample{cursor.frame().Size, cursor.trackIndex(), cursor.descriptionIndex()};
    const EBody body = checkBody(cursor.logicalOffset(), sample, Placement{cursor.base(), shift, shift});
    if (body == EBody::Foreign)
        return false;
    // A body not read (too large, or the reading budget spent) leaves the start's answer.
    if (body == EBody::Plausible && score)
        *score = kWholeJpegScore;
    return true;
}

bool SampleAnalyzer::isJpeg(uint16_t track, uint16_t description) const
{
    const auto descriptions = FParsers.find(track);
    if (descriptions == FParsers.end())
        return false;
    const auto parser = descriptions->second.find(description);
    return parser != descriptions->second.end() && parser->second && parser->second->isJpeg();
}

SampleAnalyzer::PcmFormat SampleAnalyzer::pcmFormat(uint16_t track, uint16_t description) const
{
    PcmFormat format;
    if (track >= FFile->trackCount())
        return format;
    const auto& descriptions = FFile->track(track)->FAudioSampleDescriptions;
    const auto it = descriptions.find(description);
    if (it == descriptions.end() || it->second.ChannelCount == 0 || it->second.ChannelCount > 8)
        return format;
    const std::string& code = it->second.FormatCode;
    if (code == "twos" || code == "sowt")
        format.FBytes = 2;
    else if (code == "in24")
        format.FBytes = 3;
    else
        return format;
    format.FChannels = it->second.ChannelCount;
    format.FBigEndian = code != "sowt";
    return format;
}

SampleAnalyzer::EBody SampleAnalyzer::checkBody(uint64_t logical, const SampleRecord& sample,
                                                const Placement& placement, uint64_t limit)
{
    if (sample.Size > kMaximumBodySize)
        return EBody::Unchecked;
    PlacedReader bytes(FSource, placement, FBodyBudget, limit);
    bool right = false;
    if (isJpeg(sample.TrackIndex, sample.DescriptionIndex)) {
        right = jpegReadsRight(bytes, logical, sample.Size);
    } else {
        const PcmFormat pcm = pcmFormat(sample.TrackIndex, sample.DescriptionIndex);
        if (pcm.FBytes == 0)
            return EBody::Unchecked;
        right = pcmReadsRight(bytes, logical, sample.Size, pcm.FBytes, pcm.FChannels, pcm.FBigEndian);
    }
    if (bytes.exhausted())
        return EBody::Unchecked;
    // The checks read in order and stop at the first fault: one that reached the limit may
    // have failed on the bytes not known yet.
    return right || bytes.reachedLimit() ? EBody::Plausible : EBody::Foreign;
}

namespace
{

/// The samples from the one holding or preceding lowest up to (not including) those starting
/// at or above highest, skipping those that end at or below lowest.
}  // namespace

std::vector<SampleMap::value_type> SampleAnalyzer::checkableSamples(uint64_t lowest, uint64_t highest) const
{
    std::vector<SampleMap::value_type> found;
    auto collect = [&](const auto& samples) {
        auto it = std::partition_point(samples.begin(), samples.end(),
                                       [lowest](const auto& e) { return e.first <= lowest; });
        if (it != samples.begin())
            --it;
        for (; it != samples.end() && it->first < highest && found.size() <= kMaximumWeighedSamples; ++it) {
            const auto& [offset, sample] = *it;
            if (Utils::saturatingAdd(offset, sample.Size) <= lowest || sample.Size > kMaximumBodySize)
                continue;
            if (isJpeg(sample.TrackIndex, sample.DescriptionIndex) ||
                pcmFormat(sample.TrackIndex, sample.DescriptionIndex).FBytes != 0)
                found.push_back(*it);
        }
    };
    collect(FFile->samples()->allSamples());
    collect(FSoundChunks);
    if (found.size() > kMaximumWeighedSamples)
        found.clear();
    return found;
}

bool SampleAnalyzer::narrowGapRange(const FrameCursor& cursor, uint64_t defined, uint64_t length,
                                    uint64_t& begin, uint64_t& end)
{
    const uint64_t first = Utils::saturatingAdd(begin, FUnit - 1) / FUnit * FUnit;
    const uint64_t last = end / FUnit * FUnit;
    if (first >= last || end == kUnknownPosition || (last - first) / FUnit >= kMaximumNarrowedPlaces)
        return true;
    // The breaks tried, as logical offsets: every sample the bytes of which some of them move
    // is weighed.
    const uint64_t shift = Utils::saturatingAdd(cursor.base(), defined);
    const uint64_t lowest = first - shift;
    const uint64_t highest = last - shift;
    const std::vector<SampleMap::value_type> samples = checkableSamples(lowest, highest);
    if (samples.empty())
        return true;
    uint64_t kept = kUnknownPosition, keptLast = kUnknownPosition;
    bool anyWeighed = false;
    for (uint64_t place = first; place <= last; place += FUnit) {
        const Placement placement{cursor.base(), defined, defined + length, place - shift};
        bool plausible = true;
        for (const auto& [offset, sample] : samples) {
            const EBody body = checkBody(offset, sample, placement);
            anyWeighed = anyWeighed || body != EBody::Unchecked;
            if (body == EBody::Foreign) {
                plausible = false;
                break;
            }
        }
        if (plausible) {
            kept = kept == kUnknownPosition ? place : kept;
            keptLast = place;
        }
    }
    if (!anyWeighed)
        return true;
    if (kept == kUnknownPosition)
        return false;
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Gap places narrowed by the sample bodies: "
                                  << Log::kv("Begin", begin) << Log::kv("End", end)
                                  << Log::kv("NewBegin", kept) << Log::kv("NewEnd", keptLast);
    }
    begin = std::max(begin, kept);
    end = std::min(end, keptLast);
    return true;
}

bool SampleAnalyzer::splitGap(const FrameCursor& cursor, uint64_t defined, uint64_t length,
                              uint64_t begin, uint64_t end, std::vector<FileLayoutSectionGap>& gaps)
{
    const uint64_t low = Utils::saturatingAdd(begin, FUnit - 1) / FUnit * FUnit;
    const uint64_t high = end / FUnit * FUnit;
    if (low >= high || end == kUnknownPosition || (high - low) / FUnit >= kMaximumSplitPlaces ||
        length / FUnit < 2 || length / FUnit > kMaximumSplitLengths)
        return false;
    // Places are source positions with the gaps defined before: a logical offset plus shift.
    const uint64_t shift = Utils::saturatingAdd(cursor.base(), defined);
    std::vector<SampleMap::value_type> samples = checkableSamples(low - shift, high - shift);
    if (samples.empty())
        return false;

    // The breaks tried so far (places) and the lengths of their gaps.
    uint64_t places[kMaximumBreaks] = {};
    uint64_t lengths[kMaximumBreaks] = {};
    size_t breaks = 2;
    uint64_t trials = 0;
    bool found = false, stop = false;
    auto placement = [&](size_t count) {
        Placement p{cursor.base(), defined, defined, kUnknownPosition, defined, kUnknownPosition};
        uint64_t moved = defined;
        for (size_t i = 0; i < count && i < kMaximumBreaks; ++i) {
            moved += lengths[i];
            if (i == 0) {
                p.FBreakAt = places[0] - shift;
                p.FMiddle = moved;
                p.FAfter = moved;
            } else if (i == 1) {
                p.FSecondBreakAt = places[1] - shift;
                p.FAfter = moved;
            } else if (p.FLaterCount < Placement::MaximumLaterBreaks) {
                p.FLaterBreakAt[p.FLaterCount] = places[i] - shift;
                p.FLaterShift[p.FLaterCount++] = moved;
            }
        }
        return p;
    };
    // Break `index` at every place and length left; the bytes up to the earliest place of the
    // next break must read right, and with the last break every sample must.
    auto place = [&](auto& self, size_t index, uint64_t from, uint64_t left, bool weighedBefore) -> void {
        if (index >= kMaximumBreaks)
            return;
        const bool last = index + 1 == breaks;
        const uint64_t breaksAfter = breaks - 1 - index;
        for (uint64_t at = from; at + breaksAfter * FUnit <= high && !stop; at += FUnit) {
            const uint64_t shortest = last ? left : FUnit;
            const uint64_t longest = last ? left : left - breaksAfter * FUnit;
            for (uint64_t gap = shortest; gap <= longest && !stop; gap += FUnit) {
                // Each trial is charged to the reading budget too, also one that reads nothing
                // (no sample ends before the next break): the search's work stays bounded.
                if (++trials > kMaximumSplitTrials || FBodyBudget == 0) {
                    stop = true;
                    return;
                }
                --FBodyBudget;
                places[index] = at;
                lengths[index] = gap;
                const Placement tried = placement(index + 1);
                const uint64_t limit = last ? kUnknownPosition : at + FUnit - shift;
                bool weighed = weighedBefore, plausible = true;
                for (const auto& [offset, sample] : samples) {
                    // Samples behind the limit are read with the next break; those ending before
                    // the earliest place of this one were read right with the last.
                    if (offset >= limit || (index > 0 && offset + sample.Size <= places[index - 1] + FUnit - shift))
                        continue;
                    const EBody body = checkBody(offset, sample, tried, limit);
                    weighed = weighed || body != EBody::Unchecked;
                    if (body == EBody::Foreign) {
                        plausible = false;
                        break;
                    }
                }
                // The reading budget spent: nothing is known any more.
                if (FBodyBudget == 0) {
                    stop = true;
                    return;
                }
                if (!plausible)
                    continue;
                if (!last) {
                    self(self, index + 1, at + FUnit, left - gap, weighed);
                    continue;
                }
                if (!weighed)
                    continue;
                // A second way to read the bytes right: the bodies cannot tell.
                if (found) {
                    stop = true;
                    return;
                }
                found = true;
                // Each gap lies behind the pieces before it, moved by the gaps before it.
                gaps.clear();
                uint64_t moved = 0;
                for (size_t i = 0; i < breaks; ++i) {
                    gaps.emplace_back(lengths[i], places[i] + moved, places[i] + moved);
                    moved += lengths[i];
                }
            }
        }
    };
    for (; breaks <= kMaximumBreaks && length / FUnit >= breaks && !found && !stop; ++breaks) {
        trials = 0;
        place(place, 0, low, length, false);
    }
    if (stop) {
        gaps.clear();
        return false;
    }
    if (found && FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << "Gap split by the sample bodies: "
                                  << Log::kv("Breaks", gaps.size()) << Log::kv("First", gaps.front())
                                  << Log::kv("Last", gaps.back());
    }
    return found;
}

ESampleAnalyzerResult SampleAnalyzer::validateSamples(uint64_t parentBegin, uint64_t sourceBegin,
                                                      uint32_t& initialMatches)
{
    initialMatches = 0;
    uint64_t validated = 0;
    uint64_t failed = 0;
    if (!FAnalyzable)
        return UnableToEvaluate;
    for (FrameCursor walk = cursor(parentBegin, sourceBegin); !walk.atEnd(); walk.advance()) {
        if (parserOf(walk) == nullptr)
            return UnableToEvaluate;
        if (check(walk, 0)) {
            ++validated;
            if (failed == 0 && initialMatches != ~uint32_t(0))
                ++initialMatches;
            continue;
        }
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Frame validation failed: "
                                      << Log::kv("FrameInfo", walk.frame()) << Log::kv("FFile", FFile);
        }
        ++failed;
        if (failed > FailureAllowance && double(failed) > 0.1 * double(validated)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Too many frame validation fails. "
                                          << Log::kv("FailedFrameCount", failed)
                                          << Log::kv("ValidatedFrameCount", validated);
            }
            break;
        }
    }
    const ESampleAnalyzerResult result =
        validated == 0 ? UnableToEvaluate : (failed > 0 ? SamplesIncorrect : SamplesOk);
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << std::hex << Log::kv("FailedFrameCount", failed)
                                  << Log::kv("ValidatedFrameCount", validated)
                                  << Log::kv("Result", result);
    }
    return result;
}

bool SampleAnalyzer::defragmentMdat(FileLayoutSection& section)
{
    if (!FAnalyzable)
        return false;
    const uint64_t begin = section.sourceBegin();
    const bool openEnd = begin == kUnknownPosition || section.sourceEnd() == kUnknownPosition;
    uint64_t budget = 0;
    if (openEnd) {
        // The room behind the unbroken media data up to the view's end; none when it does not
        // even fit.
        const uint64_t unbroken = Utils::saturatingAdd(begin, section.logicalLength());
        const uint64_t total = FSource->size();
        budget = total > unbroken ? total - unbroken : 0;
    } else {
        const uint64_t gaps = section.totalGapLength();
        budget = gaps == kUnknownPosition ? 0 : gaps;
    }
    budget = std::min(budget, FMaximumSpan);

    FrameCursor walk = cursor(section.parentBegin(), begin);
    bool lastFailed = false;
    // Per gap, the lowest place of a first break should the gap be two: the start of the last
    // sample that read right before it failed.
    std::vector<uint64_t> splitFloors;
    while (!walk.atEnd()) {
        if (parserOf(walk) == nullptr)
            return false;
        const uint64_t defined = section.definedGapSum();
        if (check(walk, defined)) {
            walk.advance();
            continue;
        }
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Frame validation failed: "
                                      << Log::kv("FrameInfo", walk.shifted(defined))
                                      << Log::kv("Section", section);
        }
        FileLayoutSectionGap gap(0, kUnknownPosition, kUnknownPosition);
        std::vector<FileLayoutSectionGap> more;
        const size_t before = section.gaps().size();
        const uint64_t splitFloor = lastStrongStart(walk, defined);
        FrameCursor next = walk;
        next.advance();
        if (!openEnd && next.atEnd() && !determineGap(walk, section, budget, gap, &more)) {
            // The last checked sample fits no shift (a break inside it) before a known end:
            // the rest of the gaps lie between the sample before it and that end, as when the
            // walk ends.
            lastFailed = true;
            walk = next;
            break;
        }
        bool refused = (gap.length() == 0 && !determineGap(walk, section, budget, gap, &more)) ||
                       (section.addGap(gap), section.gaps().size() == before);
        for (size_t i = 0; i < more.size() && !refused; ++i) {
            section.addGap(more[i]);
            refused = section.gaps().size() != before + 2 + i;
        }
        if (refused) {
            // A gap the section refuses overlaps one found before: a layout without it would
            // hand out wrong bytes.
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not reassemble mdat: "
                                        << Log::kv("Section", section);
            return false;
        }
        splitFloors.resize(section.gaps().size(), kUnknownPosition);
        splitFloors[before] = splitFloor;
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Defined gap #" << section.gaps().size() - 1
                                      << ": " << Log::kv("NewGap", gap);
        }
    }

    const uint64_t defined = section.definedGapSum();
    if (openEnd) {
        const uint64_t end = Utils::saturatingAdd(Utils::saturatingAdd(defined, section.logicalLength()), begin);
        if (end != kUnknownPosition)
            section.setSourceEnd(end);
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Set source end: " << Log::kv("Section", section);
        }
    } else if (section.totalGapLength() != defined) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "End of samples, still need a gap: "
                                      << Log::kv("Section", section);
        }
        walk.retreat();
        if (lastFailed)
            walk.retreat();
        const uint64_t length = section.totalGapLength() == kUnknownPosition ? 0 : section.undefinedGapSum();
        // The gap lies between the last sample's start and the section's end, which the gap's
        // own length must still fit before.
        uint64_t last = Utils::saturatingAdd(walk.frame().OffsetInSource, defined);
        uint64_t latest = section.sourceEnd() >= length ? section.sourceEnd() - length : 0;
        FileLayoutSectionGap gap(length, last, latest);
        std::vector<FileLayoutSectionGap> split;
        if (!narrowGapRange(walk, defined, length, last, latest) &&
            splitGap(walk, defined, length, last, latest, split)) {
            gap = split.back();
            split.pop_back();
            for (const FileLayoutSectionGap& head : split)
                section.addGap(head);
        } else {
            gap = FileLayoutSectionGap(length, last, latest);
        }
        const size_t before = section.gaps().size();
        section.addGap(gap);
        if (section.gaps().size() == before) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not reassemble mdat: "
                                        << Log::kv("Section", section);
            return false;
        }
        splitFloors.resize(section.gaps().size(), kUnknownPosition);
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Defined final gap #" << section.gaps().size() - 1
                                      << ": " << Log::kv("NewGap", gap);
        }
    }

    // Gaps lie on the candidate's allocation grid, whose units start at multiples of the unit
    // in this view (offset 0 is a unit start).
    GapPlacer placer(*this, FUnit, FUnitKnown, FGridStart, FVerbose);
    if (placer.place(section, splitFloors) == GapPlacer::EOutcome::Refuted) {
        KX_LOG_THIS(Log::llWarning) << std::hex << "Could not reassemble mdat: " << Log::kv("Section", section);
        return false;
    }
    const uint32_t alignment = section.gapAlignment();
    if (section.allGapsDefined()) {
        KX_LOG_THIS(Log::llInfo) << std::hex << "Gap calculation exact. " << Log::kv("Alignment", alignment)
                                 << Log::kv("Section", section);
    } else {
        KX_LOG_THIS(Log::llInfo) << std::hex << "Gap calculation ambiguous. " << Log::kv("Alignment", alignment)
                                 << Log::kv("Section", section);
    }
    return true;
}

uint64_t SampleAnalyzer::lastStrongStart(const FrameCursor& failing, uint64_t shift) const
{
    // A sound frame's few checked bits pass by chance now and then; a video frame's do not.
    FrameCursor previous = failing;
    for (size_t steps = 0; steps < kMaximumFloorSteps && previous.retreat(); ++steps) {
        const FrameParser* parser = parserOf(previous);
        if (parser != nullptr && (parser->isAvc() || parser->isJpeg()))
            return Utils::saturatingAdd(previous.frame().OffsetInSource, shift);
    }
    return kUnknownPosition;
}

bool SampleAnalyzer::determineGap(FrameCursor& cursor, const FileLayoutSection& section,
                                  uint64_t budget, FileLayoutSectionGap& gap,
                                  std::vector<FileLayoutSectionGap>* more)
{
    if (!FAnalyzable) {
        KX_LOG_THIS(Log::llError) << "Internal error";
        return false;
    }
    const uint64_t defined = section.definedGapSum();
    // The failing sample itself first: when it lies whole in a piece before the next break, the
    // sample after it may already lie behind that break too. Then the sample after it, for a
    // break inside the failing sample's checked bytes. Then the samples after that: a short
    // piece of the file between two breaks holds too few of them to confirm its shift, and
    // the shift of both breaks together is found behind it (the placing splits it again).
    uint64_t length = 0;
    bool found = false;
    FrameCursor probe = cursor;
    size_t probeIndex = 0;
    const uint64_t failing = cursor.logicalOffset();
    for (size_t attempt = 0; attempt < kMaximumProbes && !found; ++attempt) {
        probeIndex = attempt;
        if (attempt > 0) {
            probe.advance();
            if (probe.atEnd() || probe.logicalOffset() - failing > kProbeReach)
                break;
        }
        GapLengthCandidates candidates(section, budget, FUnit);
        while (candidates.next(length)) {
            const uint64_t shift = Utils::saturatingAdd(defined, length);
            if (check(probe, shift) && confirmFollowingFrames(probe, shift)) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Could not determine gap #" << std::dec
                                      << section.gaps().size() << ": " << std::hex
                                      << Log::kv("FailingFrame", cursor.shifted(defined))
                                      << Log::kv("Section", section);
        }
        return false;
    }

    // The walk goes on behind the failing sample, or at the probe when samples lie between
    // them that neither shift places.
    if (probeIndex <= 1)
        cursor.advance();
    else
        cursor = probe;
    const uint64_t shift = defined + length;
    uint64_t end = Utils::saturatingAdd(probe.frame().OffsetInSource, defined);
    uint64_t begin = end;
    bool walked = false;
    while (!probe.atFirst()) {
        probe.retreat();
        walked = true;
        if (!check(probe, shift))
            break;
    }
    if (walked)
        begin = Utils::saturatingAdd(probe.frame().OffsetInSource, defined);
    // With two breaks the first may lie before the sample where the walk stopped: it passed
    // its check at neither shift. The sample before it still passed at the old one.
    uint64_t splitBegin = begin;
    if (walked && probe.retreat())
        splitBegin = Utils::saturatingAdd(probe.frame().OffsetInSource, defined);
    std::vector<FileLayoutSectionGap> split;
    if (!narrowGapRange(cursor, defined, length, begin, end) && more != nullptr &&
        splitGap(cursor, defined, length, splitBegin, end, split)) {
        gap = split.front();
        more->assign(split.begin() + 1, split.end());
        return true;
    }
    gap = FileLayoutSectionGap(length, begin, end);
    return true;
}

bool SampleAnalyzer::confirmFollowingFrames(const FrameCursor& cursor, uint64_t shift)
{
    FrameCursor walk = cursor;
    uint32_t total = 0;
    for (int checked = 0; checked < 5; ++checked) {
        if (walk.atEnd())
            return true;
        uint32_t score = 0;
        if (!check(walk, shift, &score))
            return false;
        total += score;
        if (total >= 10)
            return true;
        walk.advance();
    }
    return true;
}

}  // namespace ContentRecognition::QuickTime
