#include "FileInf/AC3Parser.h"

#include "Utils/ByteOrder.h"

#include <iterator>

namespace FileInf
{

namespace
{

constexpr uint16_t kAC3SyncWord = 0x0B77;
constexpr uint32_t kAC3HeaderLength = 6;

/// Nominal bit rates in kbit/s, one for every two frame-size codes.
constexpr uint32_t kAC3BitRates[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};

}  // namespace

AC3Parser::AC3Parser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

AC3Parser::~AC3Parser() = default;

uint32_t AC3Parser::frameSize(uint32_t sampleRateCode, uint32_t frameSizeCode)
{
    if (frameSizeCode / 2 >= std::size(kAC3BitRates))
        return 0;
    const uint32_t rate = kAC3BitRates[frameSizeCode / 2];
    switch (sampleRateCode)
    {
    case 0: return 4 * rate;
    case 1: return 2 * (320 * rate / 147 + frameSizeCode % 2);
    case 2: return 6 * rate;
    default: return 0;
    }
}

EParseResult AC3Parser::doParse()
{
    uint64_t position = 0;
    uint32_t frames = 0;
    for (;;)
    {
        const uint8_t* header = getData(position, kAC3HeaderLength);
        if (!header)
        {
            // Data that ends at a frame boundary (a card's last stream), or with a few bytes
            // that cannot hold a header, ends the stream. A last frame that runs past the end
            // of the data, or a read error, fails it.
            if (!endsWithin(position, kAC3HeaderLength))
                return ParseFailed;
            break;
        }
        if (Utils::fromBigEndian16(header) != kAC3SyncWord)
            break;
        const uint32_t sampleRateCode = header[4] >> 6;
        const uint32_t frameSizeCode = header[4] & 0x3F;
        if (frameSizeCode > 37 || (header[5] >> 3) >= 12 || sampleRateCode == 3)
            break;
        const uint32_t length = frameSize(sampleRateCode, frameSizeCode);
        if (length == 0)
            break;
        position += length;
        ++frames;
    }
    if (frames < kMinimumFrames)
        return ParseFailed;
    FFileSize = position;
    FFileType = ftAC3;
    return ParseComplete;
}

}  // namespace FileInf
