// The parts of QTParserNew that join a movie stored in two places: sample-table expansion,
// the search for a detached "mdat" or for detached header atoms, and the test that the video
// samples really lie where a candidate puts them.

#include "FileInf/QTParserNew.h"

#include "FileInf/QTAtomTypes.h"
#include "DebugLines.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace FileInf
{

using QTAtomTypes::fourCC;

namespace
{

// The node's only child of the type; null when it has none or several.
const QuickTimeAtomInfo* uniqueChild(const QuickTimeAtomInfo* node, uint32_t type)
{
    if (!node)
        return nullptr;
    const QuickTimeAtomInfo* found = nullptr;
    for (const auto& child : node->FChildren)
    {
        if (child->FType != type)
            continue;
        if (found)
            return nullptr;
        found = child.get();
    }
    return found;
}

// Big-endian entries of a sample table, decoded a few thousand at a time into a buffer of its
// own (the view's pointers last only until its next read, and three tables are read in turn).
class TableReader
{
public:
    TableReader(Utils::DataView& view, uint64_t first, uint32_t width, uint64_t count)
        : FView(view), FFirst(first), FWidth(width), FCount(count)
    {
    }

    uint64_t operator[](uint64_t index)
    {
        const uint64_t at = index - FBufferIndex;
        if (at >= FBuffered) [[unlikely]]
        {
            fill(index);
            return FValues[0];
        }
        return FValues[at];
    }

    /// The decoded entries from index on that the buffer holds (at least one); available
    /// receives their count.
    const uint64_t* span(uint64_t index, uint64_t& available)
    {
        if (index - FBufferIndex >= FBuffered)
            fill(index);
        available = FBuffered - (index - FBufferIndex);
        return FValues.get() + (index - FBufferIndex);
    }

private:
    static constexpr uint64_t kBufferEntries = 1024;

    // Kept apart, so that the lookup above stays small enough to be inlined into the loops.
    [[gnu::noinline]] void fill(uint64_t index)
    {
        if (!FValues)
            FValues = std::make_unique_for_overwrite<uint64_t[]>(kBufferEntries);
        const uint64_t entries = std::min<uint64_t>(FCount - index, kBufferEntries);
        FBufferIndex = index;
        FBuffered = 0;
        // Piece by piece, so that no request crosses a segment of the view; an entry that
        // straddles a segment's end is put together from both sides.
        const uint64_t segment = std::max<uint32_t>(FView.segmentLength(), 1);
        uint64_t position = FFirst + index * FWidth;
        while (FBuffered < entries)
        {
            const uint64_t toSegmentEnd = segment - (position - FView.segmentStart(position)) % segment;
            const uint64_t whole = std::min<uint64_t>(toSegmentEnd / FWidth, entries - FBuffered);
            if (whole == 0)
            {
                uint8_t entry[8];
                for (uint32_t done = 0; done < FWidth;)
                {
                    const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(
                        FWidth - done, segment - (position + done - FView.segmentStart(position + done)) % segment));
                    std::memcpy(entry + done, FView.getDataOrThrow(position + done, length), length);
                    done += length;
                }
                FValues[FBuffered++] = FWidth == 8 ? Utils::fromBigEndian64(entry) : Utils::fromBigEndian32(entry);
                position += FWidth;
                continue;
            }
            const uint8_t* data = FView.getDataOrThrow(position, static_cast<uint32_t>(whole * FWidth));
            uint64_t* out = FValues.get() + FBuffered;
            if (FWidth == 8)
                for (uint64_t i = 0; i < whole; ++i)
                    out[i] = Utils::fromBigEndian64(data + 8 * i);
            else
                for (uint64_t i = 0; i < whole; ++i)
                    out[i] = Utils::fromBigEndian32(data + 4 * i);
            FBuffered += whole;
            position += whole * FWidth;
        }
    }

    Utils::DataView& FView;
    uint64_t FFirst;
    uint32_t FWidth;
    uint64_t FCount;
    std::unique_ptr<uint64_t[]> FValues;
    uint64_t FBufferIndex = 0;
    uint64_t FBuffered = 0;
};

}  // namespace

bool QTParserNew::collectVideoSampleLocations(const QTMovieInfo& list, QTSampleLocations& samples)
{
    const std::shared_ptr<QuickTimeAtomInfo> moov = list.firstOfType(fourCC("moov"));
    if (!moov)
        return false;
    // The first track with a video media header is the video track.
    const QuickTimeAtomInfo* stbl = nullptr;
    for (const auto& trak : moov->FChildren)
    {
        if (trak->FType != fourCC("trak"))
            continue;
        const QuickTimeAtomInfo* minf = uniqueChild(uniqueChild(trak.get(), fourCC("mdia")), fourCC("minf"));
        if (uniqueChild(minf, fourCC("vmhd")) && (stbl = uniqueChild(minf, fourCC("stbl"))))
            break;
    }
    if (!stbl)
        return false;

    const QuickTimeAtomInfo* stsz = uniqueChild(stbl, fourCC("stsz"));
    const QuickTimeAtomInfo* stsc = uniqueChild(stbl, fourCC("stsc"));
    const QuickTimeAtomInfo* co64 = uniqueChild(stbl, fourCC("co64"));
    const QuickTimeAtomInfo* chunks = co64 ? co64 : uniqueChild(stbl, fourCC("stco"));
    const char* missing = !stsz ? "No stsz" : !stsc ? "No stsc" : !chunks ? "No co64 or stco" : nullptr;
    if (missing)
    {
        KX_LOG_THIS(Log::llDebug) << missing;
        return false;
    }
    return extractSampleLocations(*stsz, *stsc, *chunks, samples);
}

bool QTParserNew::extractSampleLocations(const QuickTimeAtomInfo& stsz, const QuickTimeAtomInfo& stsc,
                                         const QuickTimeAtomInfo& chunkOffsets, QTSampleLocations& samples)
{
    samples = QTSampleLocations{};
    const auto u32 = [this](uint64_t position) { return Utils::fromBigEndian32(getDataOrThrow(position, 4)); };
    const uint64_t sizesAt = stsz.positionInParserView();
    const uint64_t runsAt = stsc.positionInParserView();
    const uint64_t chunksAt = chunkOffsets.positionInParserView();

    const uint64_t sampleCount = u32(sizesAt + 16);
    if (sampleCount > kMaxSamples)
    {
        KX_LOG_THIS(Log::llWarning) << "Too many samples: " << sampleCount;
        return true;
    }
    const uint32_t constantSize = u32(sizesAt + 12);
    const uint32_t chunkWidth = chunkOffsets.FType == fourCC("co64") ? 8 : 4;
    const uint64_t chunkCount = u32(chunksAt + 12);
    const uint64_t runCount = u32(runsAt + 12);

    // Each table must fit its atom: the counts are claims, and the atoms bound them.
    if ((constantSize == 0 && stsz.FSize < 20 + 4 * sampleCount) ||
        chunkOffsets.FSize < 16 + chunkWidth * chunkCount || stsc.FSize < 16 + 12 * runCount)
    {
        KX_LOG_THIS(Log::llDebug) << "Sample table larger than its atom";
        return false;
    }

    TableReader sizes(*this, sizesAt + 20, 4, constantSize ? 0 : sampleCount);
    TableReader offsets(*this, chunksAt + 16, chunkWidth, chunkCount);
    TableReader runs(*this, runsAt + 16, 4, runCount * 3);

    // The log lines get the loop's counters as copies (a counter whose address escaped would
    // be kept in memory through the whole loop).
    struct State
    {
        uint64_t FChunk, FChunkCount, FRun, FRunCount, FBeginChunk, FEndChunk, FSample, FSampleCount;
    };
    const auto invalidState = [this](const State state) {
        KX_LOG_THIS(Log::llError) << "Invalid state: " << Log::kv("ChunkIndex", state.FChunk)
                                  << Log::kv("ChunkCount", state.FChunkCount) << Log::kv("STSCEntryIndex", state.FRun)
                                  << Log::kv("STSCEntryCount", state.FRunCount)
                                  << Log::kv("BeginChunkInRun", state.FBeginChunk)
                                  << Log::kv("EndChunkInRun", state.FEndChunk) << Log::kv("SampleIndex", state.FSample)
                                  << Log::kv("SampleCount", state.FSampleCount);
        return false;
    };

    uint64_t chunk = 0;
    uint64_t sample = 0;
    uint64_t beginChunk = 0;
    uint64_t endChunk = 0;
    uint64_t run = 0;
    const auto state = [&] { return State{chunk, chunkCount, run, runCount, beginChunk, endChunk, sample, sampleCount}; };

    std::vector<uint64_t>& positions = samples.FOffsets;
    positions.reserve(sampleCount);
    const auto sizeOf = [&](uint64_t index) { return constantSize ? uint64_t{constantSize} : sizes[index]; };
    for (; run < runCount; ++run)
    {
        // First chunks are 1-based; 0 wraps to a value that matches no chunk index.
        beginChunk = runs[run * 3] - 1;
        endChunk = run + 1 < runCount ? runs[(run + 1) * 3] - 1 : chunkCount;
        const uint64_t samplesPerChunk = runs[run * 3 + 1];
        // A run of chunks the offset table does not list reads no offsets past it.
        if (beginChunk != chunk || chunk >= endChunk || endChunk > chunkCount)
            return invalidState(state());
        if (samplesPerChunk == 1)
        {
            // One sample per chunk: the samples lie at the chunk offsets.
            for (const uint64_t last = chunk + std::min(endChunk - chunk, sampleCount - sample); chunk < last;)
            {
                uint64_t available = 0;
                const uint64_t* chunkOffsets = offsets.span(chunk, available);
                const uint64_t count = std::min(available, last - chunk);
                positions.insert(positions.end(), chunkOffsets, chunkOffsets + count);
                chunk += count;
                sample += count;
            }
            if (chunk < endChunk)
                return invalidState(state());
        }
        for (; chunk < endChunk; ++chunk)
        {
            if (sample >= sampleCount)
                return invalidState(state());
            uint64_t endSample = sample + samplesPerChunk;
            if (endSample > sampleCount)
            {
                const State now = state();
                const uint64_t end = endSample;
                KX_LOG_THIS(Log::llWarning) << "Clamping EndSamplesInChunk: " << Log::kv("ChunkIndex", now.FChunk)
                                            << Log::kv("EndSamplesInChunk", end)
                                            << Log::kv("SampleCount", now.FSampleCount);
                endSample = sampleCount;
            }
            // Each sample follows the ones before it in its chunk.
            uint64_t position = offsets[chunk];
            if (constantSize)
            {
                const size_t at = positions.size();
                positions.resize(at + (endSample - sample));
                for (uint64_t* out = positions.data() + at; sample < endSample; ++sample, ++out)
                {
                    *out = position;
                    position = Utils::saturatingAdd(position, constantSize);
                }
                continue;
            }
            while (sample < endSample)
            {
                uint64_t available = 0;
                const uint64_t* listed = sizes.span(sample, available);
                const uint64_t count = std::min(available, endSample - sample);
                const size_t at = positions.size();
                positions.resize(at + count);
                uint64_t* out = positions.data() + at;
                for (uint64_t i = 0; i < count; ++i)
                {
                    out[i] = position;
                    position = Utils::saturatingAdd(position, listed[i]);
                }
                sample += count;
            }
        }
        if (sample < sampleCount)
            continue;
        if (chunk != chunkCount)
            return invalidState(state());
        samples.FEnd = Utils::saturatingAdd(positions.back(), sizeOf(sampleCount - 1));
        return true;
    }
    // The runs are used up with samples left (or there were none to place): the table does
    // not describe the track.
    samples = QTSampleLocations{};
    return false;
}

bool QTParserNew::isMdatForSamples(uint64_t candidate, uint64_t base, const QTSampleLocations& samples)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Checking possible mdat at at " << Log::kv("AbsolutePos", absolutePosition(candidate));
    const std::vector<uint64_t>& offsets = samples.FOffsets;
    const uint64_t count = offsets.size();
    uint64_t i = 0;
    for (; i < count; ++i)
    {
        const uint64_t offset = offsets[i];
        if (offset < base)
            continue;  // before the media data: nothing to check there
        // A sample placed past the view's end (or past 2^64) is a mismatch.
        const uint64_t position = Utils::saturatingAdd(candidate, offset - base);
        const uint8_t* data = position > UINT64_MAX - 8 ? nullptr : getData(position, 8);
        if (!data)
            break;
        static constexpr uint8_t kJpegFrame[4] = {0xFF, 0xD8, 0xFF, 0xDB};
        if (std::memcmp(data, kJpegFrame, 4) == 0)
            continue;
        // AVC samples begin with a big-endian NAL length below 1 MiB.
        if (data[0] != 0 || data[1] > 15)
            break;
        static constexpr uint8_t kZeros[8] = {};
        if (i > 0 && std::memcmp(data, kZeros, 8) == 0)
            break;
    }
    const bool matches = i * 10 >= count * 9;
    if (FLogVerbose)
    {
        if (matches)
            KX_LOG_THIS(Log::llDebug) << "Mdat at " << Log::kv("AbsolutePos", absolutePosition(candidate))
                                      << " matches samples";
        else
            KX_LOG_THIS(Log::llDebug) << "Possible mdat at at " << Log::kv("AbsolutePos", absolutePosition(candidate))
                                      << " doesn't match. " << Log::kv("CurrentSampleIndex", i)
                                      << Log::kv("SampleCount", count);
    }
    return matches;
}

namespace
{

// Candidates for an atom of the type: a search for its type characters in [from + 4, to), so
// that no candidate begins before from (it would overlap the atoms already taken) and every
// step moves forward.
template <class Accept>
bool scanForAtomType(Utils::DataView& view, uint32_t type, uint64_t from, uint64_t to, Accept accept)
{
    uint8_t pattern[4];
    Utils::toBigEndian32(type, pattern);
    uint64_t begin = Utils::saturatingAdd(from, 4);
    while (begin < to)
    {
        const uint64_t hit = view.scanFor(pattern, 4, begin, to);
        if (hit == Utils::DataView::NotFound)
            return false;
        if (accept(hit - 4))
            return true;
        begin = Utils::saturatingAdd(hit, 4);
    }
    return false;
}

}  // namespace

bool QTParserNew::scanForMdat(uint64_t from, uint64_t to, uint64_t base, const QTSampleLocations& samples,
                              uint64_t& position)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Starting scan for mdat at " << Log::kv("AbsolutePos", absolutePosition(from));
    return scanForAtomType(*this, fourCC("mdat"), from, to, [&](uint64_t candidate) {
        if (!isMdatForSamples(candidate, base, samples))
            return false;
        position = candidate;
        return true;
    });
}

void QTParserNew::appendDetachedMdat(QTMovieInfo& list, uint64_t viewPosition)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Append detached mdat at " << Log::kv("AbsolutePos", absolutePosition(viewPosition));
    uint64_t logical = list.logicalEnd();
    for (;;)
    {
        std::shared_ptr<QuickTimeAtomInfo> node = createAtomInfo(logical, viewPosition);
        if (!node || !canAppendTopLevelAtom(*node, list))
            break;
        list.FTopLevelAtoms.push_back(node);
        list.FAtomsByType.emplace(node->FType, node);
        buildChildTree(*node);
        viewPosition += node->FSize;
        logical = Utils::saturatingAdd(logical, node->FSize);
    }
}

bool QTParserNew::isFtypForMdatNode(uint64_t candidate, const std::shared_ptr<QuickTimeAtomInfo>& mdat,
                                    QTMovieInfo& list)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Checking possible ftyp at at " << Log::kv("AbsolutePos", absolutePosition(candidate));
    // With the media data entered, the walk stops at a further "mdat" (which is not ours).
    list.clear();
    const auto entry = list.FAtomsByType.emplace(fourCC("mdat"), mdat);
    if (buildAtomTree(candidate, list) != 0)
        return false;
    list.FAtomsByType.erase(entry);

    QTSampleLocations samples;
    if (!collectVideoSampleLocations(list, samples))
        return false;
    // The media data starts the view and follows the header atoms in the joined file.
    return isMdatForSamples(0, list.logicalEnd(), samples);
}

bool QTParserNew::scanForFtyp(uint64_t from, uint64_t to, const std::shared_ptr<QuickTimeAtomInfo>& mdat,
                              QTMovieInfo& list)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Starting scan for ftyp at " << Log::kv("AbsolutePos", absolutePosition(from));
    return scanForAtomType(*this, fourCC("ftyp"), from, to,
                           [&](uint64_t candidate) { return isFtypForMdatNode(candidate, mdat, list); });
}

bool QTParserNew::joinDetachedMdatBack(QTMovieInfo& list)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Collecting sample offsets";
    QTSampleLocations samples;
    if (!collectVideoSampleLocations(list, samples))
    {
        FILEINF_LOG_THIS_IF(FLogVerbose, Log::llWarning) << "Unable to parse sample locations. Failing file";
        return false;
    }

    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Scanning for mdat";
    const uint64_t headerEnd = list.FTopLevelAtoms.back()->endInParserView();
    const uint64_t searchEnd = std::min(Utils::saturatingAdd(headerEnd, kMdatSearchWindow), size());
    uint64_t mdat = 0;
    if (!scanForMdat(headerEnd, searchEnd, headerEnd, samples, mdat))
    {
        FILEINF_LOG_THIS_IF(FLogVerbose, Log::llWarning) << "Suitable mdat not found, failing file";
        return false;
    }
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Mdat found at " << Log::kv("AbsolutePos", absolutePosition(mdat));

    list.FExtents.clear();
    list.FExtents.append(list.FTopLevelAtoms.front()->positionInParserView(), headerEnd);
    appendDetachedMdat(list, mdat);
    // Empty (and so left out) when the candidate's own header turned out invalid.
    list.FExtents.append(mdat, list.FTopLevelAtoms.back()->endInParserView());
    FMovieInfo = std::move(list);
    return true;
}

bool QTParserNew::joinDetachedMdatFront(QTMovieInfo& media)
{
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Scanning for ftyp";
    const uint64_t mediaEnd = media.FTopLevelAtoms.back()->endInParserView();
    const uint64_t searchEnd = std::min(Utils::saturatingAdd(mediaEnd, kFtypSearchWindow), size());
    std::shared_ptr<QuickTimeAtomInfo> mdat;
    for (const auto& atom : media.FTopLevelAtoms)
        if (atom->FType == fourCC("mdat"))
            mdat = atom;

    QTMovieInfo list;
    if (!mdat || !scanForFtyp(mediaEnd, searchEnd, mdat, list))
    {
        KX_LOG_THIS(Log::llWarning) << "Suitable ftyp not found, failing file";
        return false;
    }
    FILEINF_LOG_THIS_IF(FLogVerbose, Log::llDebug) << "Ftyp found at "
                                  << Log::kv("AbsolutePos", absolutePosition(list.FTopLevelAtoms.front()->positionInParserView()));

    list.FExtents.clear();
    list.FExtents.append(list.FTopLevelAtoms.front()->positionInParserView(),
                         list.FTopLevelAtoms.back()->endInParserView());
    list.FExtents.append(media.FTopLevelAtoms.front()->positionInParserView(), mediaEnd);
    // The media atoms follow the header atoms in the joined file; they get no children.
    uint64_t logical = list.logicalEnd();
    for (const auto& atom : media.FTopLevelAtoms)
    {
        list.FTopLevelAtoms.push_back(
            std::make_shared<QuickTimeAtomInfo>(logical, atom->FPositionInParserView, atom->FType, atom->FSize));
        logical = Utils::saturatingAdd(logical, atom->FSize);
    }
    FMovieInfo = std::move(list);
    return true;
}

}  // namespace FileInf
