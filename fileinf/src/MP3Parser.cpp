#include "FileInf/MP3Parser.h"

#include "MPEGAudioTables.h"

#include <algorithm>
#include <cstring>

namespace FileInf
{

namespace
{

uint32_t mp3VersionOf(const uint8_t* h) { return (h[1] >> 3) & 0x3; }
uint32_t mp3LayerOf(const uint8_t* h) { return (h[1] >> 1) & 0x3; }
uint32_t mp3BitRateIndexOf(const uint8_t* h) { return h[2] >> 4; }
uint32_t mp3SampleRateIndexOf(const uint8_t* h) { return (h[2] >> 2) & 0x3; }
uint32_t mp3ChannelModeOf(const uint8_t* h) { return h[3] >> 6; }

constexpr uint32_t kMP3SingleChannel = 3;
constexpr uint32_t kMP3DualChannel = 2;

}  // namespace

bool MP3Parser::isInfoFrame(const uint8_t* h, uint64_t position)
{
    if (mp3LayerOf(h) != MPEGAudio::kLayerIII)
        return false;
    // The tag follows the side information, whose length depends on version and channels,
    // and the CRC when there is one; VBRI always lies 32 bytes after the header.
    const bool mono = mp3ChannelModeOf(h) == kMP3SingleChannel;
    const uint64_t sideInformation = mp3VersionOf(h) == MPEGAudio::vMPEG1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const uint64_t crc = (h[1] & 0x1) ? 0 : 2;
    const uint8_t* tag = frameBytes(position + 4 + crc + sideInformation, 4);
    if (tag && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
        return true;
    const uint8_t* vbri = frameBytes(position + 36, 4);
    return vbri && std::memcmp(vbri, "VBRI", 4) == 0;
}

MP3Parser::MP3Parser(Utils::DataView* view, uint64_t start, uint64_t end)
    : FramedAudioParser(view, start, end)
{
}

MP3Parser::~MP3Parser() = default;

void MP3Parser::reset()
{
    FChannels = 0;
    FMaxBitRate = 0;
    FSampleRate = 0;
    FramedAudioParser::reset();
}

EParseResult MP3Parser::doParse()
{
    return walkStream(ftMP3);
}

bool MP3Parser::isValidFrameHeader(const uint8_t* h) const
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    if (mp3VersionOf(h) == MPEGAudio::vReserved || mp3LayerOf(h) == 0)
        return false;
    if (mp3ChannelModeOf(h) == kMP3DualChannel)
        return false;
    if (FFrameCount > 0)
    {
        // Version, layer, protection, sample rate and channel count describe the stream; the
        // bit rate (variable bit-rate streams change it from frame to frame), padding, stereo
        // coding and the flag bits may change. Stereo and joint stereo are one: encoders write
        // their info frame as plain stereo, with flags of its own, before joint-stereo frames.
        if (h[1] != FLastHeader[1] || (h[2] & 0x0C) != (FLastHeader[2] & 0x0C) ||
            (mp3ChannelModeOf(h) == kMP3SingleChannel) !=
                (mp3ChannelModeOf(FLastHeader.data()) == kMP3SingleChannel))
            return false;
    }
    const uint32_t bitRateIndex = mp3BitRateIndexOf(h);
    if (bitRateIndex == 0 || bitRateIndex == 15 || mp3SampleRateIndexOf(h) == 3)
        return false;
    return MPEGAudio::sampleRate(mp3VersionOf(h), mp3SampleRateIndexOf(h)) != 0 &&
           MPEGAudio::bitRateKbps(mp3VersionOf(h), mp3LayerOf(h), bitRateIndex) != 0;
}

uint32_t MP3Parser::acceptFrame(const uint8_t* header, uint64_t position)
{
    uint8_t h[4];
    std::copy(header, header + 4, h);
    const uint32_t version = mp3VersionOf(h);
    const uint32_t layer = mp3LayerOf(h);
    const uint64_t rate = MPEGAudio::sampleRate(version, mp3SampleRateIndexOf(h));
    const uint64_t bitRate = MPEGAudio::bitRateKbps(version, layer, mp3BitRateIndexOf(h)) * 1000u;
    const uint64_t padding = (h[2] >> 1) & 0x1;

    // Lengths include the header and the CRC.
    uint64_t length;
    if (layer == MPEGAudio::kLayerI)
        length = (12 * bitRate / rate + padding) * 4;
    else if (layer == MPEGAudio::kLayerII || version == MPEGAudio::vMPEG1)
        length = 144 * bitRate / rate + padding;
    else
        length = 72 * bitRate / rate + padding;

    if (FFrameCount == 0)
    {
        FSampleRate = static_cast<uint32_t>(rate);
        FChannels = mp3ChannelModeOf(h) == kMP3SingleChannel ? 1 : 2;
    }
    // An encoder's info frame (Xing, Info or VBRI) before the audio is written at whatever
    // rate holds it; the audio's largest rate is that of the audio frames.
    if (FFrameCount > 0 || !isInfoFrame(h, position))
        FMaxBitRate = std::max(FMaxBitRate, static_cast<uint32_t>(bitRate));
    ++FFrameCount;
    FLastHeader = {h[0], h[1], h[2], h[3]};
    return static_cast<uint32_t>(length);
}

}  // namespace FileInf
