#include "ContentRecognition/QuickTime/SampleAnalyzer.h"

#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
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
    initialize();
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
}

FrameCursor SampleAnalyzer::cursor(uint64_t parentBegin, uint64_t sourceBegin) const
{
    return FrameCursor(parentBegin, sourceBegin, FFile->samples()->analyzableSamples());
}

FrameParser* SampleAnalyzer::parserOf(const FrameCursor& cursor) const
{
    const auto track = FParsers.find(cursor.trackIndex());
    if (track == FParsers.end())
        return nullptr;
    const auto parser = track->second.find(cursor.descriptionIndex());
    return parser == track->second.end() ? nullptr : parser->second.get();
}

bool SampleAnalyzer::check(const FrameCursor& cursor, uint64_t shift, uint32_t* score) const
{
    FrameParser* parser = parserOf(cursor);
    return parser != nullptr && parser->examineFrame(cursor.shifted(shift), score);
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
        FrameParser* parser = parserOf(walk);
        if (parser == nullptr)
            return UnableToEvaluate;
        if (parser->examineFrame(walk.frame())) {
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
        const size_t before = section.gaps().size();
        if (!determineGap(walk, section, budget, gap) ||
            (section.addGap(gap), section.gaps().size() == before)) {
            // A gap the section refuses overlaps one found before: a layout without it would
            // hand out wrong bytes.
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not reassemble mdat: "
                                        << Log::kv("Section", section);
            return false;
        }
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
        const uint64_t length = section.totalGapLength() == kUnknownPosition ? 0 : section.undefinedGapSum();
        // The gap lies between the last sample's start and the section's end, which the gap's
        // own length must still fit before.
        const uint64_t last = Utils::saturatingAdd(walk.frame().OffsetInSource, defined);
        const uint64_t latest = section.sourceEnd() >= length ? section.sourceEnd() - length : 0;
        const FileLayoutSectionGap gap(length, last, latest);
        const size_t before = section.gaps().size();
        section.addGap(gap);
        if (section.gaps().size() == before) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not reassemble mdat: "
                                        << Log::kv("Section", section);
            return false;
        }
        if (FVerbose) {
            KX_LOG_THIS(Log::llTrace) << std::hex << "Defined final gap #" << section.gaps().size() - 1
                                      << ": " << Log::kv("NewGap", gap);
        }
    }

    // Gaps lie on the candidate's allocation grid, whose units start at multiples of the unit
    // in this view (offset 0 is a unit start).
    const uint32_t alignment = section.fitGapAlignment(FUnit);
    section.setGapAlignment(alignment);
    if (section.allGapsDefined()) {
        KX_LOG_THIS(Log::llInfo) << std::hex << "Gap calculation exact. " << Log::kv("Alignment", alignment)
                                 << Log::kv("Section", section);
    } else {
        KX_LOG_THIS(Log::llInfo) << std::hex << "Gap calculation ambiguous. " << Log::kv("Alignment", alignment)
                                 << Log::kv("Section", section);
    }
    return true;
}

bool SampleAnalyzer::determineGap(FrameCursor& cursor, const FileLayoutSection& section,
                                  uint64_t budget, FileLayoutSectionGap& gap)
{
    if (!FAnalyzable) {
        KX_LOG_THIS(Log::llError) << "Internal error";
        return false;
    }
    const uint64_t defined = section.definedGapSum();
    GapLengthCandidates candidates(section, budget, FUnit);
    FrameCursor probe = cursor;
    probe.advance();
    if (probe.atEnd())
        probe.retreat();

    uint64_t length = 0;
    bool found = false;
    while (candidates.next(length)) {
        const uint64_t shift = Utils::saturatingAdd(defined, length);
        if (check(probe, shift) && confirmFollowingFrames(probe, shift)) {
            found = true;
            break;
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

    cursor.advance();
    const uint64_t shift = defined + length;
    const uint64_t end = Utils::saturatingAdd(probe.frame().OffsetInSource, defined);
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
