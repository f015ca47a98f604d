#pragma once
// What the reassembler knows of one track of a movie: track and media headers, the kind of
// media, the sample descriptions and the sample tables (which chunks hold which samples, how
// large each sample is, where each chunk lies). Filled once from a track atom by
// initFromTrakAtom, which reads the leaf atoms below it from the source view.
//
// Tables are bounded by count limits and by the bytes their atom really holds, and read in
// blocks through the view. A range the view cannot supply fails the track.

#include "ContentRecognition/QuickTime/SampleSizes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
}

namespace ContentRecognition::QuickTime
{

class AtomInformation;

enum EMediaTrackHandler : uint8_t
{
    mthUnknown = 0,
    mthVideo = 1,
    mthSound = 2,
    mthHint = 3,
    mthNull = 4,
    mthGeneric = 5
};
void describe(EMediaTrackHandler value, Log::ObjectDescriber& describer);

enum EVideoFormat : uint8_t
{
    vfUnknown = 0,
    vfAvc1 = 1,
    vfJpeg = 2
};
void describe(EVideoFormat value, Log::ObjectDescriber& describer);

enum EAudioFormat : uint8_t
{
    afUnknown = 0,
    afMp4a = 1,
    afTwos = 2,
    afSowt = 3
};
void describe(EAudioFormat value, Log::ObjectDescriber& describer);

struct VideoSampleDescription
{
    std::string CompressorName;
    EVideoFormat Format = vfUnknown;
    /// The entry's four format characters ("avc1", "mp4v"...).
    std::string FormatCode;
    /// What a decoder needs besides the frames: the payload of "avcC" or "hvcC", or the
    /// decoder-specific information of "esds"; empty when the entry has none.
    std::vector<uint8_t> DecoderConfig;
    void describe(Log::ObjectDescriber& describer) const;
};

struct AudioSampleDescription
{
    uint32_t ChannelCount = 0;
    uint32_t SampleSize = 0;
    /// 16.16 fixed point, as stored.
    uint32_t SampleRate = 0;
    EAudioFormat Format = afUnknown;
    /// The entry's four format characters ("mp4a", "sowt", "in24"...).
    std::string FormatCode;
    /// The decoder-specific information of "esds" (the AAC configuration); empty without.
    std::vector<uint8_t> DecoderConfig;
    void describe(Log::ObjectDescriber& describer) const;
};

struct SampleChunkMapEntry
{
    uint32_t SamplesPerChunk = 0;
    uint32_t SampleDescriptionIndex = 0;
    void describe(Log::ObjectDescriber& describer) const;
    friend bool operator==(const SampleChunkMapEntry&, const SampleChunkMapEntry&) = default;
};

class TrackInformation
{
public:
    static constexpr uint32_t Invalid32 = ~uint32_t(0);
    static constexpr uint64_t Invalid64 = ~uint64_t(0);

    /// Limits of the tables.
    static constexpr uint32_t MaximumSampleDescriptions = 1000;
    static constexpr uint32_t MaximumSampleToChunkEntries = 20000;
    static constexpr uint32_t MaximumTableEntries = 20000000;

    TrackInformation(Utils::DataView* source, bool verbose) : FSource(source), FVerbose(verbose) {}

    /// Fills the track from its "trak" atom; true when every required atom was found and
    /// parsed. Catches every exception of its own reads (the track is then dropped).
    [[nodiscard]] bool initFromTrakAtom(const std::shared_ptr<AtomInformation>& trak);
    void reset();

    /// TrackId on ("Invalid" for unset numbers).
    void describe(Log::ObjectDescriber& describer) const;

    Utils::DataView* FSource;
    bool FVerbose;
    uint32_t FTrackId = Invalid32;
    uint64_t FTrackDuration = Invalid64;
    /// 16.16 fixed point, as stored.
    uint32_t FWidth = Invalid32;
    uint32_t FHeight = Invalid32;
    uint64_t FMediaDuration = Invalid64;
    uint32_t FTimeScale = Invalid32;
    std::string FComponentType;
    std::string FComponentSubType;
    EMediaTrackHandler FTrackHandler = mthUnknown;
    std::map<uint32_t, VideoSampleDescription> FVideoSampleDescriptions;
    std::map<uint32_t, AudioSampleDescription> FAudioSampleDescriptions;
    std::map<uint32_t, SampleChunkMapEntry> FSampleChunkMap;
    SampleSizes FSampleSizes;
    std::vector<uint64_t> FChunkOffsets;
    /// The sync samples of "stss" (numbers counted from 1, ascending); without the table
    /// (FHasSyncSamples false) every sample is one.
    std::vector<uint32_t> FSyncSamples;
    bool FHasSyncSamples = false;

    // Parse steps, each over its own atom.
    [[nodiscard]] bool parseTkhd(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseMdia(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseMdhd(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseHdlr(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseMinf(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStblVideo(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStblSound(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStsdVideo(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStsdSound(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStblCommon(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStsc(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStsz(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStz2(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseStco(const std::shared_ptr<AtomInformation>& atom);
    [[nodiscard]] bool parseCo64(const std::shared_ptr<AtomInformation>& atom);
    /// The sync-sample table of a video track. A table that does not fit its atom names no
    /// sync sample: only the frame decoding checks use it, and they then pass over the track.
    void parseStss(const std::shared_ptr<AtomInformation>& atom);

private:
    /// The stsd child of a sample table, parsed by the media kind's step.
    bool parseStblDescriptions(const std::shared_ptr<AtomInformation>& atom,
                               bool (TrackInformation::*parseStsd)(const std::shared_ptr<AtomInformation>&));
    /// length bytes at position; across a segment boundary they are copied together.
    /// DataAccessError when the view cannot supply them.
    const uint8_t* read(uint64_t position, uint32_t length);
    /// Walks the child atoms of a sample entry in [child, end); warns for every child but the
    /// decoder configurations it keeps in config ("avcC", "hvcC" and "esds", for sound also
    /// an "esds" inside "wave"; for video also "colr"). Ends at a child size below 8.
    void walkSampleEntryChildren(uint64_t child, uint64_t end, bool video, std::vector<uint8_t>& config);
    /// The decoder-specific information of an "esds" body (ISO/IEC 14496-1 descriptors);
    /// empty when it holds none.
    std::vector<uint8_t> decoderSpecificInfo(uint64_t body, uint64_t end);
    /// Hands count entries of entrySize bytes at position to take, read in blocks.
    void readTable(uint64_t position, uint64_t count, uint32_t entrySize,
                   const std::function<void(const uint8_t*)>& take);
    /// Count within the limit and h + fixed + count x entrySize within the atom's length;
    /// false with the warning otherwise.
    bool checkTable(const AtomInformation& atom, uint64_t count, uint64_t limit, uint64_t fixed,
                    uint64_t entrySize);

    std::vector<uint8_t> FScratch;
};

}  // namespace ContentRecognition::QuickTime
