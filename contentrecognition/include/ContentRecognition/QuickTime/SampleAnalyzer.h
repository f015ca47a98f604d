#pragma once
// Checks the samples of a logical file against the source with the frame parsers: are they
// intact where the sample tables put them if the media data begins at a given place
// (validateSamples), and where does the media data break and by how much (defragmentMdat)?
// At every sample that fails, the gap search tries gap lengths in whole allocation units after
// which the following samples check out again, and adds the gap found to the media data's
// section. Only samples of a track and sample description with a frame parser take part.
//
// Gap lengths never pass the room the section has (or the view has behind it), at most the
// maximum span in total and 1 GiB for one gap; a gap the section refuses (it would overlap
// one found before) fails the reassembly rather than being dropped. The gaps found are then
// placed on the medium's allocation grid, where decoding the frames they cut tells the places
// apart (GapPlacer).

#include "ContentRecognition/FileLayoutSection.h"
#include "ContentRecognition/QuickTime/FrameParser.h"
#include "ContentRecognition/QuickTime/PlacementDecoder.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
class Extent;
class ExtentSet;
}

namespace ContentRecognition::QuickTime
{

class LogicalFile;

enum ESampleAnalyzerResult : uint8_t
{
    SamplesOk = 0,
    SamplesIncorrect = 1,
    UnableToEvaluate = 2
};
/// The name, or "(ESampleAnalyzerResult) " and the number.
void describe(ESampleAnalyzerResult value, Log::ObjectDescriber& describer);

/// Walks a sample map in ascending offset order and presents the current sample as a frame at
/// its source position (offset + source begin - parent begin). The frame indexes count the
/// samples before the current one (in all, of its track, of its track and description).
class FrameCursor
{
public:
    using Samples = SampleCollection::Samples;

    FrameCursor(uint64_t parentBegin, uint64_t sourceBegin, const Samples& samples);

    /// False when already at the end.
    bool advance();
    /// False on the first sample; from the end back to the last one.
    bool retreat();
    bool atEnd() const { return FCurrent == FSamples->end(); }
    bool atFirst() const { return FCurrent == FSamples->begin(); }

    /// All zeros at the end.
    const FrameInfo& frame() const { return FFrame; }
    /// The frame with d added to its source position.
    FrameInfo shifted(uint64_t d) const;
    /// The current sample's offset in the logical file, track and description; call only
    /// when not at the end.
    uint64_t logicalOffset() const { return FCurrent->first; }
    /// Source begin - parent begin: a logical offset plus this is its unshifted source place.
    uint64_t base() const { return FSourceBegin - FParentBegin; }
    uint16_t trackIndex() const;
    uint16_t descriptionIndex() const;

private:
    void update();
    uint64_t& trackCount(uint16_t track);
    uint64_t& pairCount(uint16_t track, uint16_t description);

    uint64_t FParentBegin;
    uint64_t FSourceBegin;
    const Samples* FSamples;
    Samples::const_iterator FCurrent;
    uint64_t FFileCount = 0;
    std::map<uint32_t, uint64_t> FTrackCounts;
    std::map<uint32_t, uint64_t> FPairCounts;
    FrameInfo FFrame;
};

/// The gap lengths the search tries, outwards from the previous gap's length (one unit for a
/// section's first gap) in windows of 1 MiB (or one unit when that is larger), alternating
/// upwards and downwards, all below the remaining budget rounded up to a unit. Never 0.
class GapLengthCandidates
{
public:
    /// The longest gap ever tried.
    static constexpr uint64_t MaximumGap = uint64_t(1) << 30;

    GapLengthCandidates(const FileLayoutSection& section, uint64_t budget, uint32_t unit);
    /// The next candidate; false when there is none left.
    bool next(uint64_t& length);

private:
    uint64_t FUnit;
    uint64_t FWindow;
    uint64_t FUpper;
    // Forward side: the window [FForwardBegin, FForwardEnd) and its next candidate.
    uint64_t FForwardNext = 0;
    uint64_t FForwardEnd = 0;
    // Backward side: the window [FBackwardBegin, FBackwardEnd) and its next candidate.
    uint64_t FBackwardBegin = 0;
    uint64_t FBackwardNext = 0;
    uint64_t FBackwardEnd = 0;
    bool FBackwardDone = false;
    bool FForwardTurn = true;
};

class SampleAnalyzer
{
public:
    /// A failed validation stops once more than this many samples failed and they are more
    /// than a tenth of those that passed.
    static constexpr uint64_t FailureAllowance = 100;

    /// Chooses the parsers and the analyzable samples at once. The unit is the step of the gap
    /// lengths and the alignment of the gaps; the span bounds the total of a section's gaps.
    SampleAnalyzer(Utils::DataView* source, std::shared_ptr<LogicalFile> file, bool verbose,
                   uint32_t unit, uint64_t maximumSpan);
    ~SampleAnalyzer();

    /// Whether the unit is the file system's (the default), or only the search's step on a
    /// medium whose unit is unknown, so that a larger one may be inferred; start is the file's
    /// start relative to the grid's origin.
    void setGrid(bool unitKnown, uint64_t start)
    {
        FUnitKnown = unitKnown;
        FGridStart = start;
    }

    bool isAnalyzable() const { return FAnalyzable; }

    /// The media data atom at parentBegin in the logical file and sourceBegin in the source:
    /// SamplesOk when every checked sample passed, SamplesIncorrect when some passed and some
    /// failed, UnableToEvaluate when none passed. initialMatches gets the number of samples that
    /// passed before the first failure.
    ESampleAnalyzerResult validateSamples(uint64_t parentBegin, uint64_t sourceBegin,
                                          uint32_t& initialMatches);
    /// Finds the gaps of the media data section and adds them; sets its source end when it
    /// was open and fits its gap alignment. False when a break cannot be bridged (the section
    /// keeps the gaps found before).
    bool defragmentMdat(FileLayoutSection& section);
    /// The gap after which the samples from the failing one on check out; moves the cursor past
    /// the failing sample. When the sample bodies show that the shift is several breaks with
    /// pieces of the file between them (pieces holding no checkable sample start), the first
    /// goes to gap and the others to more (given; left empty otherwise).
    bool determineGap(FrameCursor& cursor, const FileLayoutSection& section, uint64_t budget,
                      FileLayoutSectionGap& gap, std::vector<FileLayoutSectionGap>* more = nullptr);
    /// Up to 5 samples from the cursor's check out shifted by shift, or their confidence
    /// scores reach 10 first.
    bool confirmFollowingFrames(const FrameCursor& cursor, uint64_t shift);

    /// Whether every sample that reaches into one of the ranges (logical offsets) reads like its
    /// format with the file's bytes where the extents put them (positions of the view, in file
    /// order): a sample at one place by its frame check and its body check, a sample that
    /// breaks cut by its body read across them (the units of an AVC frame, a motion-JPEG frame,
    /// PCM sound; other formats say nothing there). A sample whose bytes the extents do not
    /// all hold fails.
    bool readsRight(const Utils::ExtentSet& file, const std::vector<Utils::Extent>& ranges,
                    uint64_t logicalBase = 0);
    /// The frames that reach into the ranges, decoded where the extents put them (Broken at
    /// the first range whose frames do not decode). Before the first placement is decoded, the
    /// frames before the first range are decoded in place as the control.
    PlacementDecoder::EVerdict decodes(const Utils::ExtentSet& file, const std::vector<Utils::Extent>& ranges);
    /// The samples that reach into [lowest, highest) where the extents (view positions of the
    /// logical file from logicalBase on) put them: Broken when their frame or body checks
    /// fail, else the verdict of decoding them (PlacementDecoder::check).
    PlacementDecoder::EVerdict judge(const Utils::ExtentSet& extents, uint64_t logicalBase, uint64_t lowest,
                                     uint64_t highest, bool fromSync = false);
    /// Whether the last judge got as far as decoding.
    bool lastJudgeDecoded() const { return FLastJudgeDecoded; }
    /// Decodes the frames before lowest where the extents put them (the bytes before the first
    /// break), so that tracks the decoder cannot read are left out (PlacementDecoder::control).
    void controlDecoding(const Utils::ExtentSet& extents, uint64_t logicalBase, uint64_t lowest);

    /// FFile.
    void describe(Log::ObjectDescriber& describer) const;

    /// Where the bytes of the logical file lie in the source while a gap search tries a
    /// break: the bytes before breakAt (a logical offset) are moved by before, those from
    /// secondBreakAt on by after, those between by middle, on top of base (source begin -
    /// parent begin, wrapping like the cursor). Further breaks (ascending, behind
    /// secondBreakAt): from FLaterBreakAt[i] on the bytes move by FLaterShift[i].
    struct Placement
    {
        static constexpr size_t MaximumLaterBreaks = 2;
        uint64_t FBase = 0;
        uint64_t FBefore = 0;
        uint64_t FAfter = 0;
        uint64_t FBreakAt = ~uint64_t(0);
        uint64_t FMiddle = 0;
        uint64_t FSecondBreakAt = 0;
        uint64_t FLaterBreakAt[MaximumLaterBreaks] = {};
        uint64_t FLaterShift[MaximumLaterBreaks] = {};
        size_t FLaterCount = 0;
        uint64_t sourceOf(uint64_t logical) const
        {
            uint64_t shift =
                logical < FBreakAt ? FBefore : (logical < FSecondBreakAt ? FMiddle : FAfter);
            for (size_t i = 0; i < FLaterCount && logical >= FLaterBreakAt[i]; ++i)
                shift = FLaterShift[i];
            return logical + FBase + shift;
        }
    };
    enum class EBody : uint8_t
    {
        Unchecked,
        Plausible,
        Foreign
    };
    /// Whether a whole sample's bytes, placed so, read like its format: a motion-JPEG frame's
    /// marker segments and entropy-coded data up to an end-of-image marker at its end (only
    /// padding after it), PCM sound without the jumps of foreign bytes. Other formats are
    /// unchecked. With a limit (a logical offset) only the bytes before it are known: a
    /// sample whose check reaches it is Plausible, Foreign only when the bytes before the limit
    /// already fail.
    EBody checkBody(uint64_t logical, const SampleRecord& sample, const Placement& placement,
                    uint64_t limit = ~uint64_t(0));

private:
    void initialize();
    /// The chunks of the PCM tracks the sample collection leaves out, in offset order.
    void collectSoundChunks();
    /// The parser of the cursor's sample, or of a track and description; null when it has none.
    FrameParser* parserOf(const FrameCursor& cursor) const;
    FrameParser* parserOf(uint16_t track, uint16_t description) const;
    bool placedSampleReadsRight(const Utils::ExtentSet& file, uint64_t logical, const SampleRecord& sample,
                                uint64_t logicalBase);
    /// The frame check; a motion-JPEG frame must also pass its body check, which is worth a
    /// confirmation on its own.
    bool check(const FrameCursor& cursor, uint64_t shift, uint32_t* score = nullptr);
    FrameCursor cursor(uint64_t parentBegin, uint64_t sourceBegin) const;
    /// The source place (the shift added) of the last video frame before the failing sample,
    /// which read right where it is: a first break lies behind its start. Unknown when there is
    /// none within a few dozen samples.
    uint64_t lastStrongStart(const FrameCursor& failing, uint64_t shift) const;
    /// The gap starts of [begin, end] (on the unit grid) after which the samples the break
    /// may fall into all read like their formats; begin and end move in to the first and last
    /// of them. Unchanged when the bodies tell nothing or rule out every place.
    /// False when some sample body was weighed and no single place reads right.
    bool narrowGapRange(const FrameCursor& cursor, uint64_t defined, uint64_t length,
                        uint64_t& begin, uint64_t& end);
    /// The one way to split the shift into breaks on the grid of [begin, end] with pieces of
    /// the file between them after which every sample the breaks cut reads right, with the
    /// fewest breaks (two, else three, else four) that any way reads right with; false when
    /// there is none or more than one with that many. The breaks are placed one at a time:
    /// a break's length is kept only while the bytes up to the earliest next break read right.
    bool splitGap(const FrameCursor& cursor, uint64_t defined, uint64_t length, uint64_t begin,
                  uint64_t end, std::vector<FileLayoutSectionGap>& gaps);
    /// The PCM layout of a track's description: bytes per sample (0: not PCM), channels,
    /// big-endian.
    struct PcmFormat
    {
        uint32_t FBytes = 0;
        uint32_t FChannels = 0;
        bool FBigEndian = true;
    };
    PcmFormat pcmFormat(uint16_t track, uint16_t description) const;
    /// The samples with a body check (JPEG, PCM) that reach into [lowest, highest), in offset
    /// order; none when there are too many to weigh every place with.
    std::vector<SampleMap::value_type> checkableSamples(uint64_t lowest, uint64_t highest) const;
    bool isJpeg(uint16_t track, uint16_t description) const;

    Utils::DataView* FSource;
    std::shared_ptr<LogicalFile> FFile;
    std::map<uint32_t, std::map<uint32_t, std::shared_ptr<FrameParser>>> FParsers;
    std::vector<SampleMap::value_type> FSoundChunks;
    /// The frame decoders of the file's tracks, made when first needed.
    PlacementDecoder* decoder();

    /// Bytes of sample bodies this analyzer may still read.
    uint64_t FBodyBudget = 0;
    std::unique_ptr<PlacementDecoder> FDecoder;
    bool FControlled = false;
    bool FLastJudgeDecoded = false;
    bool FUnitKnown = true;
    uint64_t FGridStart = 0;
    bool FAnalyzable = false;
    bool FVerbose;
    uint32_t FUnit;
    uint64_t FMaximumSpan;
};

}  // namespace ContentRecognition::QuickTime
