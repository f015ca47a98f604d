#include "FileInf/FramedAudioParser.h"

#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>

namespace FileInf
{

namespace
{

constexpr uint8_t kFooterMagic[] = {'3', 'D', 'I'};
constexpr uint8_t kLyricsMagic[] = {'L', 'Y', 'R', 'I', 'C', 'S'};
constexpr uint8_t kID3v1Magic[] = {'T', 'A', 'G'};

/// How far after a Lyrics3 block's start its end marker is looked for.
constexpr uint64_t kLyricsEndSearch = 8192;
/// How many frames ahead the walk asks the memory for a frame header.
constexpr uint64_t kPrefetchFrames = 8;
/// How far after an ID3v2 footer further tags are looked for.
constexpr uint64_t kAfterFooterSearch = 64;

}  // namespace

FramedAudioParser::FramedAudioParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

FramedAudioParser::~FramedAudioParser() = default;

void FramedAudioParser::reset()
{
    FID3Parser.reset();
}

bool FramedAudioParser::parseID3At()
{
    FID3Parser.reset();
    auto tag = std::make_unique<ID3Parser>(this, FPosition, ~uint64_t(0));
    if (tag->run(FParseFlags) != ParseComplete)
        return false;
    FPosition = Utils::saturatingAdd(FPosition, tag->FFileSize);
    FID3Parser = std::move(tag);
    return true;
}

bool FramedAudioParser::nextFrame()
{
    // Where a frame is looked for: here, then up to 2 bytes back (only past the first bytes of
    // the data), then up to 3 bytes on. Every frame is at least 8 bytes long, so stepping back
    // never returns to a frame already taken.
    static constexpr int kSteps[] = {0, -1, -2, 1, 2, 3};
    const uint32_t length = headerLength();
    for (const int step : kSteps)
    {
        if (step < 0 && FPosition <= 2)
            continue;
        const uint64_t position = FPosition + static_cast<uint64_t>(static_cast<int64_t>(step));
        const uint8_t* header = frameBytes(position, length);
        if (!header)
            return false;  // the data ends here
        if (!isValidFrameHeader(header))
            continue;
        const uint32_t frameLength = acceptFrame(header, position);
        FPosition = Utils::saturatingAdd(position, frameLength);
        // Frame headers lie hundreds of bytes apart, each in a cache line of its own: ask for
        // the one a few frames on while this one is taken (most frames have the same length).
        const uint64_t ahead = FPosition + kPrefetchFrames * frameLength;
        if (FSpan && ahead >= FSpanStart && ahead - FSpanStart < FSpanLength)
            __builtin_prefetch(FSpan + (ahead - FSpanStart));
        return true;
    }
    return false;
}

const uint8_t* FramedAudioParser::frameBytes(uint64_t position, uint32_t length)
{
    if (FSpan && position >= FSpanStart && position - FSpanStart <= FSpanLength &&
        length <= FSpanLength - (position - FSpanStart))
        return FSpan + (position - FSpanStart);

    FSpan = nullptr;
    const uint32_t segment = segmentLength();
    if (segment != 0 && position < size())
    {
        const uint64_t toSegmentEnd = segment - (position - segmentStart(position)) % segment;
        const uint32_t spanLength = static_cast<uint32_t>(std::min<uint64_t>(toSegmentEnd, size() - position));
        if (spanLength >= length)
        {
            if (const uint8_t* span = getData(position, spanLength))
            {
                FSpan = span;
                FSpanStart = position;
                FSpanLength = spanLength;
                return span;
            }
        }
    }
    // Across a segment boundary, or where the span cannot be read: just the bytes asked for.
    return getData(position, length);
}

EParseResult FramedAudioParser::walkStream(EFileType type)
{
    FPosition = 0;
    FFrameCount = 0;
    clearLastHeader();

    if (std::memcmp(getDataOrThrow(0, 3), "ID3", 3) == 0 && !parseID3At())
        return ParseFailed;

    uint64_t lastStart = FPosition;
    uint64_t audioEnd = FPosition;
    FSpan = nullptr;
    for (uint64_t before = FPosition; nextFrame(); before = FPosition)
    {
        lastStart = before;
        audioEnd = FPosition;
    }
    FSpan = nullptr;  // the reads below do not go through it
    if (FFrameCount < kMinimumFrames)
        return ParseFailed;

    FFileSize = audioEnd;
    FFileType = type;
    EParseResult result = ParseComplete;
    bool moved = false;
    // Tags after the audio start within three frame lengths of the last frame's start.
    uint64_t window = Utils::saturatingAdd(audioEnd - lastStart, 2 * (audioEnd - lastStart));

    const auto search = [this](const uint8_t* pattern, uint32_t length, uint64_t begin,
                               uint64_t span) {
        return scanFor(pattern, length, begin, Utils::saturatingAdd(begin, span));
    };

    FPosition = lastStart;
    const uint64_t footer = search(kFooterMagic, sizeof kFooterMagic, lastStart, window);
    if (footer != NotFound)
    {
        FPosition = footer;
        moved = true;
        if (!parseID3At())
            result = ParseIncomplete;
        window = kAfterFooterSearch;
    }

    const uint64_t lyrics = search(kLyricsMagic, sizeof kLyricsMagic, FPosition, window);
    if (lyrics != NotFound)
    {
        moved = true;
        const uint64_t marker = search(kLyricsMagic, sizeof kLyricsMagic, lyrics + 1, kLyricsEndSearch - 1);
        if (marker != NotFound)
        {
            const uint8_t* text = getDataOrThrow(marker, 9);
            if (std::memcmp(text, "LYRICS200", 9) == 0 || std::memcmp(text, "LYRICSEND", 9) == 0)
                FPosition = marker + 9;
        }
    }

    const uint64_t id3v1 = search(kID3v1Magic, sizeof kID3v1Magic, FPosition, window);
    if (id3v1 != NotFound)
    {
        FPosition = id3v1;
        if (!parseID3At())
            result = ParseIncomplete;
    }
    else if (!moved)
    {
        FPosition = audioEnd;
    }

    if (wantFileSize())
        FFileSize = FPosition;
    return result;
}

}  // namespace FileInf
