/*
 * Tells whether the bytes at an assumed offset look like a frame of a given format and how
 * strongly they speak for it. A factory function at the end makes the parser for a format, setup
 * binds it to a track and sample description, and examineFrame then tests one FrameInfo at a time
 * through FSource. Unreadable or implausible bytes give false and leave the score alone; success
 * writes a score if the caller passed a pointer. JPEG scores 3 and AAC 1, while H.264 earns points
 * for what was matched.
 */
#include "ContentRecognition/QuickTime/FrameParser.h"

#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

#include <algorithm>

namespace ContentRecognition::QuickTime
{

void FrameInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("OffsetInSource", OffsetInSource);
    describer.field("Size", Size);
    describer.field("FrameIndexInFile", FrameIndexInFile);
    describer.field("FrameIndexInTrack", FrameIndexInTrack);
    describer.field("FrameIndexInTrackAndDescription", FrameIndexInTrackAndDescription);
}

FrameParser::~FrameParser() = default;

void FrameParser::setup(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex,
                        uint32_t descriptionIndex)
{
    FFile = file;
    FTrackIndex = trackIndex;
    FDescriptionIndex = descriptionIndex;
}

void FrameParser::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FFile", FFile);
    describer.field("FTrackIndex", FTrackIndex);
    describer.field("FDescriptionIndex", FDescriptionIndex);
}

void VideoFrameParser::setup(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex,
                             uint32_t descriptionIndex)
{
    // The base goes first, so if at() throws for an index the track lacks, the parser already
    // holds the new file and indices but still the old description.
    FrameParser::setup(file, trackIndex, descriptionIndex);
    FDescription = file->track(trackIndex)->FVideoSampleDescriptions.at(descriptionIndex);
}

void VideoFrameParser::describe(Log::ObjectDescriber& describer) const
{
    FrameParser::describe(describer);
    describer.field("FDescription", FDescription);
}

void AudioFrameParser::setup(const std::shared_ptr<LogicalFile>& file, uint32_t trackIndex,
                             uint32_t descriptionIndex)
{
    FrameParser::setup(file, trackIndex, descriptionIndex);
    // The channel count of this description is read by AudioFrameParserMp4a::examineFrame, so
    // setup has to come before the first frame is examined.
    FDescription = file->track(trackIndex)->FAudioSampleDescriptions.at(descriptionIndex);
}

void AudioFrameParser::describe(Log::ObjectDescriber& describer) const
{
    FrameParser::describe(describer);
    describer.field("FDescription", FDescription);
}

// Accepts a frame by one of two ways. An opening access unit delimiter settles it at once, with
// the rest of the frame unread; otherwise the length-prefixed units are walked and must fill the
// frame exactly, with at least one slice among them.
bool VideoFrameParserAvc1::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 5)
        return false;
    const uint8_t* b = FSource->getData(frame.OffsetInSource, 5);
    if (!b)
        return false;
    // A unit of length 2 with header byte 9. It gives 5 points, or 11 when the record before the
    // frame confirms the size.
    static const uint8_t delimiter[] = {0, 0, 0, 2, 9};
    if (std::equal(b, b + 5, delimiter)) {
        uint32_t points = 5;
        // An offset below 16 has no room for a record, and subtracting would wrap around.
        const uint8_t* record =
            frame.OffsetInSource >= 16 ? FSource->getData(frame.OffsetInSource - 16, 16) : nullptr;
        static const uint8_t camera[] = {0x47, 0x50, 0x00, 0x01};
        if (record && std::equal(record, record + 4, camera)) {
            // The record repeats the frame's size in big-endian order, so a different number
            // disproves this placement although the delimiter matched.
            const uint32_t embedded = Utils::fromBigEndian32(record + 4);
            if (embedded != frame.Size) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "GoPro frame data doesn't match "
                                          << Log::kv("Frame", frame) << Log::kv("EmbeddedSize", embedded);
                return false;
            }
            points += 6;
        }
        if (score)
            *score = points;
        return true;
    }
    // Lengths are summed in 64 bits: a 32-bit sum could wrap back and never reach the end.
    uint64_t position = frame.OffsetInSource;
    const uint64_t end = position + frame.Size;
    uint32_t points = 0;
    bool slice = false;
    while (position < end) {
        // Four bytes of big-endian length, then the header byte, whose top bit must be zero in
        // H.264.
        const uint8_t* unit = FSource->getData(position, 5);
        if (!unit || (unit[4] & 0x80) != 0)
            return false;
        const uint8_t type = unit[4] & 0x1F;
        // Types 1 and 5 are coded slices, worth 4 points apiece; 6 to 12 may stand beside them but
        // earn nothing.
        if (type == 1 || type == 5) {
            points += 4;
            slice = true;
        } else if (type < 6 || type > 12) {
            return false;
        }
        position += 4 + uint64_t(Utils::fromBigEndian32(unit));
    }
    // With Size 30, a unit of length 6 moves the position to 10 and one of length 16 to 30,
    // exactly the end. A wrong length overshoots and is refused here.
    if (position != end || !slice)
        return false;
    if (score)
        *score = points;
    return true;
}

bool VideoFrameParserJpeg::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 16)
        return false;
    const uint8_t* b = FSource->getData(frame.OffsetInSource, 16);
    if (!b || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
        return false;
    if (score)
        *score = 3;
    return true;
}

namespace
{

/// Bits of a byte span, most significant first; reading past the end fails for good.
class BitCursor
{
public:
    BitCursor(const uint8_t* data, uint64_t bytes) : FData(data), FBits(bytes * 8) {}
    bool failed() const { return FFailed; }
    // Gives 0, not the bits gathered so far, when the span ends midway; callers must ask failed()
    // before they trust a zero. For the byte 0x21, read(3) gives 1 and the following read(4) gives
    // 0.
    uint32_t read(unsigned count)
    {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (FAt >= FBits) {
                FFailed = true;
                return 0;
            }
            value = (value << 1) | ((FData[FAt / 8] >> (7 - FAt % 8)) & 1);
            ++FAt;
        }
        return value;
    }
    void skipBytes(uint64_t count)
    {
        // Compares with the bits left instead of adding first. On failure the position stays put,
        // and the sticky flag alone tells of it.
        if (count * 8 > FBits - std::min(FAt, FBits))
            FFailed = true;
        else
            FAt += count * 8;
    }
    // Rounds up to a byte boundary counted from the span's start: 13 becomes 16, and 16 stays.
    void align() { FAt = (FAt + 7) / 8 * 8; }

private:
    const uint8_t* FData;
    uint64_t FBits;
    uint64_t FAt = 0;
    bool FFailed = false;
};

/// Bytes read for the elements a frame may open with before its first channel element.
constexpr uint32_t kAacLookahead = 512;

}  // namespace

// Steps over leading fill and data stream elements until a channel element turns up, which must be
// a single or a pair with tag 0. Each pass consumes bits, so the loop ends at the latest when the
// cursor fails.
bool AudioFrameParserMp4a::examineFrame(const FrameInfo& frame, uint32_t* score)
{
    if (frame.Size < 4)
        return false;
    // Enough for the fill elements encoders open with.
    uint32_t length = std::min<uint32_t>(std::max<uint32_t>(frame.Size, 16), kAacLookahead);
    // A 6-byte sample asks for 16 bytes first and falls back to its own 6; a 1000-byte one asks
    // for 512, then 16.
    const uint8_t* b = FSource->getData(frame.OffsetInSource, length);
    // Then 16 bytes, then the sample alone (a last short frame at the view's end).
    for (const uint32_t fallback : {16u, std::min(frame.Size, 16u)}) {
        if (b)
            break;
        length = fallback;
        b = FSource->getData(frame.OffsetInSource, length);
    }
    if (!b)
        return false;
    // Elements are skipped only within the sample.
    BitCursor bits(b, std::min(length, frame.Size));
    constexpr uint32_t single = 0, pair = 1, dataStream = 4, fill = 6;
    for (;;) {
        const uint32_t id = bits.read(3);
        if (bits.failed())
            return false;
        if (id == fill) {
            // The value 15 announces a further byte: 15 followed by 20 makes 15 + 20 - 1 = 34
            // bytes.
            uint32_t count = bits.read(4);
            if (count == 15)
                count += bits.read(8) - 1;
            bits.skipBytes(count);
        } else if (id == dataStream) {
            bits.read(4);
            const bool align = bits.read(1) != 0;
            // Here the escape is 255 and the next byte is added whole, so the count reaches 510 at
            // most.
            uint32_t count = bits.read(8);
            if (count == 255)
                count += bits.read(8);
            if (align)
                bits.align();
            bits.skipBytes(count);
        } else {
            const uint32_t tag = bits.read(4);
            if (bits.failed() || tag != 0)
                return false;
            // A channel pair contradicts a description with one channel. Other element types are
            // refused as well.
            if (id != single && (id != pair || FDescription.ChannelCount == 1))
                return false;
            break;
        }
        if (bits.failed())
            return false;
    }
    if (score)
        *score = 1;
    return true;
}

// Gives null for a format without a parser, which the caller has to check before calling setup.
std::shared_ptr<FrameParser> createVideoFrameParser(Utils::DataView* source, EVideoFormat format)
{
    switch (format) {
    case vfAvc1: return std::make_shared<VideoFrameParserAvc1>(source);
    case vfJpeg: return std::make_shared<VideoFrameParserJpeg>(source);
    default: return nullptr;
    }
}

std::shared_ptr<FrameParser> createAudioFrameParser(Utils::DataView* source, EAudioFormat format)
{
    return format == afMp4a ? std::make_shared<AudioFrameParserMp4a>(source) : nullptr;
}

}  // namespace ContentRecognition::QuickTime
