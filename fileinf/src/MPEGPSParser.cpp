#include "FileInf/MPEGPSParser.h"

#include "MPEGAudioTables.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstdio>

namespace FileInf
{

namespace
{

constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr uint32_t kProgramEndCode = 0x000001B9;
constexpr uint32_t kSystemHeaderCode = 0x000001BB;
constexpr uint32_t kPrivateStream1Code = 0x000001BD;
constexpr uint32_t kPaddingStreamCode = 0x000001BE;
constexpr uint32_t kPrivateStream2Code = 0x000001BF;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;

constexpr bool isAudioStream(uint32_t code) { return code >= 0x1C0 && code <= 0x1DF; }
constexpr bool isVideoStream(uint32_t code) { return code >= 0x1E0 && code <= 0x1EF; }

// Private stream 2 packets of Canon camcorders name the maker near their start.
constexpr uint32_t kCamcorderSearchBytes = 128;

constexpr float kFrameRates[9] = {0.0f, 23.976f, 24.0f, 25.0f, 29.97f, 30.0f, 50.0f, 59.94f, 60.0f};

}  // namespace

MPEGPSParser::MPEGPSParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

MPEGPSParser::~MPEGPSParser() = default;

void MPEGPSParser::reset()
{
    FBitPosition = 0;
    FWidth = FHeight = 0;
    FFrameRate = 0.0f;
    FVideoBitRate = 0;
    FAudioBitRate = FAudioSampleRate = 0;
    FMuxRate = 0;
    FVideoStreams = FAudioStreams = 0;
    FStreamPackets.clear();
    FHaveAudioHeader = FHaveVideoHeader = false;
}

uint32_t MPEGPSParser::peekBits(uint32_t n)
{
    const uint64_t byte = FBitPosition / 8;
    const uint32_t shift = static_cast<uint32_t>(FBitPosition % 8);
    const uint32_t count = (shift + n + 7) / 8;
    const uint8_t* data = getDataOrThrow(byte, count);
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value = (value << 8) | data[i];
    value >>= count * 8 - shift - n;
    return static_cast<uint32_t>(value & ((uint64_t{1} << n) - 1));
}

uint32_t MPEGPSParser::readBits(uint32_t n)
{
    const uint32_t value = peekBits(n);
    FBitPosition += n;
    return value;
}

uint32_t MPEGPSParser::nextStartCode()
{
    uint32_t value = readBits(32);
    // Stuffing is short; a run of zeros longer than kMaxZeroRun is wiped space behind the
    // stream, which ends before it as if the data ended there.
    const uint64_t runLimit = Utils::saturatingAdd(FBitPosition / 8 - 4, kMaxZeroRun);
    while (value < 256)
    {
        // Zero bytes before a start code: move on by one byte. A long run of them is crossed
        // a span at a time, up to three bytes before its end, where stepping byte by byte
        // would arrive too.
        FBitPosition -= 24;
        if (FBitPosition / 8 + 4 > runLimit)
            throw Utils::DataAccessError{runLimit, 4};
        if (FBitPosition % 8 == 0)
            FBitPosition = std::max(FBitPosition,
                                    (endOfFillRun(FBitPosition / 8 + 2, 0x00, runLimit) - 3) * 8);
        if (FBitPosition / 8 + 4 > runLimit)
            throw Utils::DataAccessError{runLimit, 4};
        try
        {
            value = readBits(32);
        }
        catch (const Utils::DataAccessError&)
        {
            return 0;
        }
    }
    return value;
}

EParseResult MPEGPSParser::doParse()
{
    for (;;)
    {
        if (peekBits(32) != kPackStartCode)
            return ParseFailed;
        FBitPosition += 32;
        FFileType = peekBits(4) == 0x2 ? ftMPEG1 : ftMPEG2;
        FBitPosition -= 32;

        const uint32_t limit = wantFileSize() ? 0x7FFFFFFF : kPackLimit;
        uint32_t packs = 0;
        try
        {
            for (;;)
            {
                const uint32_t code = nextStartCode();
                if (code == kPackStartCode)
                {
                    if (parsePack() != 0)
                    {
                        countStreams();
                        return ParseIncomplete;
                    }
                    if (++packs >= limit)
                        break;
                    FFileSize = FBitPosition / 8;
                }
                else if (code == kProgramEndCode)
                {
                    FFileSize = FBitPosition / 8;
                    break;
                }
            }
        }
        catch (const Utils::DataAccessError&)
        {
            // Most writers leave out the end code, so a stream that simply stops after whole
            // packs is still one; FFileSize is the end of its last complete packet.
            if (packs == 0 && !FFileSize)
                throw;
            countStreams();
            return ParseIncomplete;
        }

        countStreams();

        if (!wantFileSize())
            return ParseComplete;

        // Another program stream may follow, after fill bytes (no more than stuffing: a
        // longer run is erased space).
        const uint64_t next = endOfFillRun(FFileSize, 0xFF, Utils::saturatingAdd(FFileSize, kMaxZeroRun));
        const uint8_t* code = getData(next, 4);
        if (!code || Utils::fromBigEndian32(code) != kPackStartCode)
            return ParseComplete;
        FBitPosition = next * 8;
    }
}

void MPEGPSParser::countStreams()
{
    FVideoStreams = FAudioStreams = 0;
    for (const auto& [id, packets] : FStreamPackets)
    {
        if (isVideoStream(0x100u | id))
            ++FVideoStreams;
        else if (isAudioStream(0x100u | id))
            ++FAudioStreams;
    }
    // A variable-rate sequence header leaves the video rate to what the audio leaves of the
    // mux rate.
    if (FVideoBitRate == -1)
        FVideoBitRate = FMuxRate && FAudioBitRate && FMuxRate > FAudioBitRate
                            ? static_cast<int32_t>(FMuxRate - FAudioBitRate)
                            : 0;
}

int MPEGPSParser::parsePack()
{
    if (FFileType == ftMPEG1)
    {
        // '0010', system clock reference with its markers, marker; mux rate; marker.
        skipBits(41);
        FMuxRate = readBits(22) * 400;
        skipBits(1);
    }
    else
    {
        // '01', system clock reference and extension with markers; mux rate; two markers,
        // reserved bits; stuffing length and stuffing.
        skipBits(48);
        FMuxRate = readBits(22) * 400;
        skipBits(7);
        skipBits(uint64_t{readBits(3)} * 8);
    }

    const uint64_t afterHeader = FBitPosition;
    if (nextStartCode() == kSystemHeaderCode)
        skipBits(uint64_t{readBits(16)} * 8);
    else
        FBitPosition = afterHeader;

    for (;;)
    {
        // A packet whose length runs past the data is not complete.
        const uint64_t here = FBitPosition / 8;
        if (here > size())
            throw Utils::DataAccessError{here, 4};
        FFileSize = here;
        const uint32_t code = nextStartCode();
        if (code == kPackStartCode || code == kProgramEndCode)
        {
            FBitPosition -= 32;
            return 0;
        }

        const bool known = code == kPrivateStream1Code || code == kPaddingStreamCode ||
                           code == kPrivateStream2Code || isAudioStream(code) || isVideoStream(code);
        if (!known)
        {
            char text[80];
            std::snprintf(text, sizeof text, "Unhandled start code 0x%08X at 0x%llX", code,
                          static_cast<unsigned long long>(FBitPosition / 8 - 4));
            KX_LOG_THIS(Log::llDebug) << text;
            return 2;
        }

        const uint32_t packets = ++FStreamPackets[static_cast<uint8_t>(code)];
        if (code == kPrivateStream2Code)
        {
            if (wantFileType() && privateStreamNamesCanon())
                FFileType = ftMOD;
        }
        else if ((isAudioStream(code) || isVideoStream(code)) && wantDetails() && packets == 1)
        {
            const uint64_t afterCode = FBitPosition;
            skipPacketHeader();
            if (!(isAudioStream(code) ? readAudioFrameHeader() : readVideoSequenceHeader()))
                return 2;
            FBitPosition = afterCode;
        }

        skipBits(uint64_t{readBits(16)} * 8);
    }
}

bool MPEGPSParser::privateStreamNamesCanon()
{
    static constexpr uint8_t kCanon[] = {'C', 'A', 'N', 'O', 'N'};
    const uint32_t length = peekBits(16);
    const uint64_t body = FBitPosition / 8 + 2;
    const uint64_t end = body + std::min(length, kCamcorderSearchBytes);
    return scanFor(kCanon, sizeof kCanon, body, end) != NotFound;
}

void MPEGPSParser::skipPacketHeader()
{
    skipBits(16);  // packet length
    if (FFileType == ftMPEG1)
    {
        while (peekBits(8) == 0xFF)  // stuffing
            skipBits(8);
        if (peekBits(2) == 0x1)  // STD buffer scale and size
            skipBits(16);
        const uint32_t timeStamps = peekBits(4);
        if (timeStamps == 0x2)  // PTS
            skipBits(40);
        else if (timeStamps == 0x3)  // PTS and DTS
            skipBits(80);
        else if (peekBits(8) == 0x0F)  // neither
            skipBits(8);
        return;
    }
    // '10', scrambling, priority, alignment, copyright, original; seven flags and the
    // extension flag; then the header data length, which covers the optional fields the flags
    // announce and any stuffing bytes behind them.
    skipBits(16);
    skipBits(uint64_t{readBits(8)} * 8);
}

bool MPEGPSParser::readAudioFrameHeader()
{
    if (readBits(12) != 0xFFF)
        return false;
    const uint32_t id = readBits(1);
    const uint32_t layer = readBits(2);  // 3 = layer I, 2 = layer II, 1 = layer III
    if (layer == 0)
        return false;
    skipBits(1);  // protection
    const uint32_t bitRateIndex = readBits(4);
    const uint32_t samplingIndex = readBits(2);
    skipBits(10);
    if (FHaveAudioHeader)
        return true;
    FHaveAudioHeader = true;

    // The ID bit tells MPEG-1 audio from MPEG-2 audio at the lower sampling frequencies,
    // whichever system layer carries it.
    const uint32_t version = id == 1 ? MPEGAudio::vMPEG1 : MPEGAudio::vMPEG2;
    FAudioSampleRate = MPEGAudio::sampleRate(version, samplingIndex);
    FAudioBitRate = MPEGAudio::bitRateKbps(version, layer, bitRateIndex) * 1000u;
    return true;
}

bool MPEGPSParser::readVideoSequenceHeader()
{
    const uint32_t code = nextStartCode();
    if (code != kSequenceHeaderCode)
        return code < 0x100 || code > 0x1FF;
    const uint32_t width = readBits(12);
    const uint32_t height = readBits(12);
    skipBits(4);  // aspect ratio
    const uint32_t frameRateCode = readBits(4);
    const uint32_t bitRate = readBits(18);
    if (FHaveVideoHeader)
        return true;
    FHaveVideoHeader = true;

    FWidth = width;
    FHeight = height;
    if (frameRateCode >= 1 && frameRateCode <= 8)
        FFrameRate = kFrameRates[frameRateCode];
    FVideoBitRate = bitRate == 0x3FFFF ? -1 : static_cast<int32_t>(bitRate * 400);
    return true;
}

}  // namespace FileInf
