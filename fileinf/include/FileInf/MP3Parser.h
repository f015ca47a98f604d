#pragma once
// MPEG audio streams (MPEG-1, MPEG-2 and MPEG-2.5, Layers I to III), with ID3 tags before and
// after the audio: whether a range starts with at least 100 frames, where the audio and its
// trailing tags end, and the sample rate, channel count and largest bit rate.
//
//   FileInf::MP3Parser mp3(&view);
//   if (mp3.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(mp3.FFileSize, mp3.FSampleRate, mp3.id3Parser());
//
// Every frame after the first must have the version, layer, protection, sample rate and
// channel mode of the one before; the bit rate may change (variable bit rate). Dual-channel
// streams (channel mode 2) are not taken.

#include "FileInf/FramedAudioParser.h"

#include <array>
#include <cstdint>

namespace FileInf
{

class MP3Parser : public FramedAudioParser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit MP3Parser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~MP3Parser() override;

    /// The 4 bytes of the last frame header accepted.
    std::array<uint8_t, 4> FLastHeader{};
    /// 1 or 2, from the first frame.
    uint32_t FChannels = 0;
    /// The largest bit rate of the frames, bits per second.
    uint32_t FMaxBitRate = 0;
    /// Hz, from the first frame.
    uint32_t FSampleRate = 0;

    /// The header test of the walk (the comparison with FLastHeader applies once a frame was
    /// accepted).
    bool isValidFrameHeader(const uint8_t* header) const override;

protected:
    /// See FramedAudioParser::walkStream; FFileType is ftMP3.
    EParseResult doParse() override;
    void reset() override;

    uint32_t headerLength() const override { return 4; }
    uint32_t acceptFrame(const uint8_t* header, uint64_t position) override;
    void clearLastHeader() override { FLastHeader = {}; }

private:
    /// Whether the Layer III frame at position carries an encoder's Xing, Info or VBRI tag
    /// instead of audio.
    bool isInfoFrame(const uint8_t* header, uint64_t position);
};

}  // namespace FileInf
