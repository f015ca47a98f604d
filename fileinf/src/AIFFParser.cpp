#include "FileInf/AIFFParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>

namespace FileInf
{

namespace
{

constexpr uint32_t kIFFChunkHeaderLength = 8;
/// AUTH and "(c) " texts are taken up to this length.
constexpr uint32_t kIFFTextLimit = 256;

struct IFFFormType
{
    const char* FName;
    EFileType FType;
};
constexpr IFFFormType kIFFFormTypes[] = {
    {"AIFF", ftAIFF}, {"AIFC", ftAIFC}, {"8SVX", ft8SVX},
    {"16SV", ft16SV}, {"ILBM", ftILBM}, {"ANIM", ftANIM},
};

bool isIFFFormTypeCharacter(uint8_t c) { return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

AIFFParser::AIFFParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

AIFFParser::~AIFFParser() = default;

void AIFFParser::reset()
{
    FChannels = 0;
    FBitRate = 0;
    FDuration = 0.0f;
    FSampleRate = 0;
    FAuthor.clear();
    FCopyright.clear();
}

// An 80-bit big-endian float: sign, 15-bit exponent biased by 16383, and a 64-bit mantissa whose
// top bit is the integer part. 40 0E AC 44 followed by zeros has exponent 16398 - 16383 = 15 and
// fraction 44100 / 32768, giving 44100.
double AIFFParser::extendedToDouble(const uint8_t* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const uint64_t mantissa = Utils::fromBigEndian64(bytes + 2);
    const double fraction = std::ldexp(static_cast<double>(mantissa & 0x7FFFFFFFFFFFFFFFull), -63) +
                            ((mantissa >> 63) ? 1.0 : 0.0);
    // The all-ones exponent (infinity, NaN) lies far beyond what a double holds: infinite.
    const double value = std::ldexp(fraction, exponent - 16383);
    return negative ? -value : value;
}

EParseResult AIFFParser::doParse()
{
    const uint8_t* header = getDataOrThrow(0, 12);
    const uint8_t* form = header + 8;
    const auto named = std::find_if(std::begin(kIFFFormTypes), std::end(kIFFFormTypes),
                                    [form](const IFFFormType& t) { return std::memcmp(form, t.FName, 4) == 0; });
    // The table goes first because its names would also pass the character test and end up as
    // plain ftIFF.
    if (named != std::end(kIFFFormTypes))
        FFileType = named->FType;
    else if (std::all_of(form, form + 4, isIFFFormTypeCharacter))
        FFileType = ftIFF;
    else
        return ParseFailed;
    // The stored size leaves out the first 8 bytes. Widening before the addition keeps 0xFFFFFFFF
    // from wrapping round to 7.
    FFileSize = uint64_t{Utils::fromBigEndian32(header + 4)} + 8;

    if (!wantDetails())
        return ParseComplete;

    try
    {
        // Each pass advances by at least the 8 header bytes, so a chunk of size 0 cannot stall the
        // walk.
        for (uint64_t position = 12; position < FFileSize;)
        {
            const uint8_t* chunk = getDataOrThrow(position, kIFFChunkHeaderLength);
            const std::string id(reinterpret_cast<const char*>(chunk), 4);
            const uint32_t size = Utils::fromBigEndian32(chunk + 4);
            if (id == "COMM")
            {
                readCommon(position);
            }
            else if (id == "AUTH" || id == "(c) ")
            {
                // A text of 256 bytes or more is skipped, and the walk goes on behind it.
                if (size < kIFFTextLimit)
                    (id == "AUTH" ? FAuthor : FCopyright) = readTextOrThrow(position + kIFFChunkHeaderLength, size);
            }
            else if (id != "SSND")
            {
                KX_LOG_THIS(Log::llDebug) << "Unhandled chunk '" << id << "' at " << std::hex
                                          << position;
            }
            // Chunks of odd size are followed by a pad byte.
            position += kIFFChunkHeaderLength + uint64_t{size} + (size & 1);
        }
    }
    catch (const Utils::DataAccessError&)
    {
        return ParseIncomplete;
    }
    return ParseComplete;
}

void AIFFParser::readCommon(uint64_t position)
{
    // Offsets count from the chunk header: 8 bytes of it, then 18 of format data, the last 10
    // being the rate.
    const uint8_t* common = getDataOrThrow(position, 26);
    FChannels = Utils::fromBigEndian16(common + 8);
    const uint64_t frames = Utils::fromBigEndian32(common + 10);
    const uint64_t sampleBits = Utils::fromBigEndian16(common + 14);
    const double rate = extendedToDouble(common + 16);

    // A rate that is no number of 1 to 2^32 - 1 Hz (a damaged or hostile exponent) gives no
    // rate, duration or bit rate.
    if (!std::isfinite(rate) || rate < 1.0 || rate > double{UINT32_MAX})
        return;
    // The fraction is dropped; the lower bound of 1.0 keeps the divisor below from being zero.
    FSampleRate = static_cast<uint32_t>(rate);
    FDuration = static_cast<float>(static_cast<double>(frames) / FSampleRate);
    if (FDuration > 0.0f)
    {
        // 441000 frames of 16-bit stereo at 44100 Hz last 10 s and take 1764000 bytes, so 1411200
        // bit/s.
        const uint64_t bytes = sampleBits * FChannels * frames / 8;
        FBitRate = Utils::saturateToUInt32(bytes / double{FDuration} * 8);
    }
}

}  // namespace FileInf
