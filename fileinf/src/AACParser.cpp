/*
 * Recognises an ADTS AAC stream by its frame headers and passes on the texts, date, track and
 * duration of its ID3 tag. doParse leaves the walk to walkStream; isValidFrameHeader judges
 * whether a header can continue the stream, and acceptFrame counts the frame, keeps its header for
 * the next check and returns its length. Without an FID3Parser the accessors give empty or zero
 * values.
 */
#include "FileInf/AACParser.h"

#include <algorithm>

namespace FileInf
{

namespace
{

constexpr uint32_t kADTSHeaderLength = 7;

uint32_t adtsProfileOf(const uint8_t* h) { return h[2] >> 6; }
uint32_t adtsSamplingIndexOf(const uint8_t* h) { return (h[2] >> 2) & 0xF; }
uint32_t adtsChannelConfigurationOf(const uint8_t* h) { return ((h[2] & 0x1) << 2) | (h[3] >> 6); }

}  // namespace

// The 13-bit length is spread over three bytes and includes the header: 0x80, 0x2E, 0x7F in h[3]
// to h[5] give 0 + 368 + 3 = 371.
uint32_t adtsFrameLength(const uint8_t* h)
{
    return (uint32_t(h[3] & 0x3) << 11) | (uint32_t(h[4]) << 3) | (h[5] >> 5);
}

AACParser::AACParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : FramedAudioParser(view, start, end)
{
}

AACParser::~AACParser() = default;

EParseResult AACParser::doParse()
{
    return walkStream(ftAAC);
}

bool AACParser::isValidFrameHeader(const uint8_t* h) const
{
    // Twelve sync bits must be set and the two layer bits zero; the other two are free, so FF F1
    // and FF F9 pass while FF FB, an MP3 header, fails.
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0 || (h[1] & 0x06) != 0)
        return false;
    if (adtsSamplingIndexOf(h) >= 13)
        return false;
    // Shorter than its header, a frame would let the walk step back onto frames it took.
    if (adtsFrameLength(h) < kADTSHeaderLength)
        return false;
    // Later frames must repeat the stored header's sampling index, channels and profile; the first
    // has nothing to match.
    if (FFrameCount > 0)
        return adtsSamplingIndexOf(h) == adtsSamplingIndexOf(FLastHeader.data()) &&
               adtsChannelConfigurationOf(h) == adtsChannelConfigurationOf(FLastHeader.data()) &&
               adtsProfileOf(h) == adtsProfileOf(FLastHeader.data());
    return true;
}

uint32_t AACParser::acceptFrame(const uint8_t* h, uint64_t)
{
    ++FFrameCount;
    std::copy(h, h + kADTSHeaderLength, FLastHeader.begin());
    return adtsFrameLength(h);
}

const std::string& AACParser::tagText(std::string ID3Parser::*field) const
{
    // One empty text for every accessor while there is no tag.
    static const std::string kEmpty;
    return FID3Parser ? (*FID3Parser).*field : kEmpty;
}

float AACParser::duration() const { return FID3Parser ? FID3Parser->FDuration : 0.0f; }
uint64_t AACParser::date() const { return FID3Parser ? FID3Parser->FDate : 0; }
const std::string& AACParser::title() const { return tagText(&ID3Parser::FTitle); }
const std::string& AACParser::artist() const { return tagText(&ID3Parser::FArtist); }
const std::string& AACParser::album() const { return tagText(&ID3Parser::FAlbum); }
const std::string& AACParser::genre() const { return tagText(&ID3Parser::FGenre); }
const std::string& AACParser::copyright() const { return tagText(&ID3Parser::FCopyright); }
const std::string& AACParser::originalFileName() const { return tagText(&ID3Parser::FOriginalFileName); }
int32_t AACParser::track() const { return FID3Parser ? FID3Parser->FTrack : 0; }

}  // namespace FileInf
