#pragma once
// MPEG-1 and MPEG-2 program streams (ISO/IEC 11172-1, 13818-1): whether a range starts with a
// pack, where the stream ends (program streams stored back to back included), MPEG-1, MPEG-2 or
// the camcorder variant, and on request the picture size, frame rate, bit rates, audio sampling
// rate and the number of audio and video streams. Headers are bit fields: the parser reads them
// bit by bit at a 64-bit bit position.
//
//   FileInf::MPEGPSParser parser(&view);
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType) != FileInf::ParseFailed)
//       use(parser.FFileType, parser.FWidth, parser.FHeight);
//
// Packets are skipped by their length fields; only the first packet of each audio and video
// stream is looked into. Without ParseFileSize the walk stops after 500 packs.

#include "FileInf/Parser.h"

#include <cstdint>
#include <map>

namespace FileInf
{

class MPEGPSParser : public Parser
{
public:
    /// Packs walked without ParseFileSize.
    static constexpr uint32_t kPackLimit = 500;
    /// Zero bytes between start codes beyond which the stream is taken to have ended before
    /// them (wiped space), and fill bytes crossed between streams stored back to back.
    static constexpr uint64_t kMaxZeroRun = uint64_t(1) << 20;

    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit MPEGPSParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~MPEGPSParser() override;

    /// Read position in bits from the range start.
    uint64_t FBitPosition = 0;
    /// Picture size of the first video sequence header; 0 = none.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    /// Frames per second from the sequence header; 0 = unknown.
    float FFrameRate = 0.0f;
    /// Bits per second from the sequence header; -1 while it marks the rate as variable (the
    /// end of the walk replaces -1 by mux rate minus audio rate, or 0).
    int32_t FVideoBitRate = 0;
    /// Bits per second and Hz of the first audio frame header.
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioSampleRate = 0;
    /// Bits per second: the program mux rate of the last pack header read.
    uint32_t FMuxRate = 0;
    /// Distinct stream ids seen: 0xE0 to 0xEF video, 0xC0 to 0xDF audio.
    uint32_t FVideoStreams = 0;
    uint32_t FAudioStreams = 0;
    /// Packets seen per stream id (the last byte of the packet's start code).
    std::map<uint8_t, uint32_t> FStreamPackets;

protected:
    /// ParseFailed: no pack at the start, or data ran out inside the first pack.
    /// ParseIncomplete: a packet that could not be handled, or the data ended after whole
    /// packets without an end code; FFileSize is the end of the last complete packet.
    /// ParseComplete: the end code or the pack limit was reached.
    EParseResult doParse() override;
    void reset() override;

private:
    /// The n (at most 32) bits at FBitPosition, most significant first; only the bytes that
    /// hold them are read (Utils::DataAccessError when they are missing).
    uint32_t peekBits(uint32_t n);
    uint32_t readBits(uint32_t n);
    void skipBits(uint64_t n) { FBitPosition += n; }
    /// The next 32-bit value after a run of zero bytes; 0 when the data runs out in the run.
    uint32_t nextStartCode();
    /// Stream counts from FStreamPackets; a variable video rate becomes a number.
    void countStreams();
    /// Position just after a pack start code. 0 when the pack ended at the next pack or end
    /// code, 2 when one of its packets could not be handled.
    int parsePack();
    /// Position just after a packet start code: steps over the packet header to the payload.
    void skipPacketHeader();
    /// The MPEG audio frame header at the position; false when it is none.
    bool readAudioFrameHeader();
    /// The video sequence header at the position; false when another start code is there.
    bool readVideoSequenceHeader();
    /// True when "CANON" lies in the first 128 body bytes of the private stream 2 packet whose
    /// length field is at the position; the position does not move.
    bool privateStreamNamesCanon();

    bool FHaveAudioHeader = false;
    bool FHaveVideoHeader = false;
};

}  // namespace FileInf
