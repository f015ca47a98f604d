/*
 * Reads a DSS or DS2 dictation file, laid out in 512-byte blocks: the header, a block that starts
 * with the duration, then the audio from the third or fourth block on. The length comes from
 * following audio blocks that carry the same mark, and the bit rate from that length and the
 * duration.
 */
#include "FileInf/DSSParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/Time.h"

#include <cstdlib>
#include <cstring>

namespace FileInf
{

namespace
{

constexpr uint32_t kDSSBlockLength = 512;
constexpr uint8_t kDSSFirstAudioByte = 15;

/// Two ASCII digits of the date, read as C atoi reads them.
int32_t dssTwoDigits(const uint8_t* p)
{
    // Text that does not start with a number gives 0.
    const char text[3] = {static_cast<char>(p[0]), static_cast<char>(p[1]), '\0'};
    return std::atoi(text);
}

}  // namespace

DSSParser::DSSParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

DSSParser::~DSSParser() = default;

void DSSParser::reset()
{
    FBitRate = 0;
    FDuration = 0.0f;
    FDate = 0;
}

EParseResult DSSParser::doParse()
{
    const uint8_t* header = getDataOrThrow(0, kDSSBlockLength);
    const uint16_t version = Utils::fromLittleEndian16(header + 4);

    // YYMMDDhhmmss at 38, local time.
    Utils::DateTimeFields fields;
    fields.year = 2000 + dssTwoDigits(header + 38);
    // The month field counts from 0: the digits 240315 give year 2024, month 2 and day 15.
    fields.month = dssTwoDigits(header + 40) - 1;
    fields.day = dssTwoDigits(header + 42);
    fields.hour = dssTwoDigits(header + 44);
    fields.minute = dssTwoDigits(header + 46);
    fields.second = dssTwoDigits(header + 48);
    Utils::Time date;
    // A date that cannot be converted is stored as 0 and does not fail the parse.
    FDate = date.setFromLocal(fields) ? date.unixTimeUS() : 0;

    if (version != 1 && version != 2)
        return ParseFailed;
    // The block's first four bytes hold milliseconds.
    FDuration = static_cast<float>(Utils::fromLittleEndian32(getDataOrThrow(kDSSBlockLength, kDSSBlockLength)) / 1000.0);
    FFileType = version == 1 ? ftDSS : ftDS2;

    uint64_t audio;
    if (*getDataOrThrow(2 * kDSSBlockLength, 1) == kDSSFirstAudioByte)
        audio = 2 * kDSSBlockLength;
    else if (*getDataOrThrow(3 * kDSSBlockLength, 1) == kDSSFirstAudioByte)
        audio = 3 * kDSSBlockLength;
    else
        return ParseFailed;
    uint8_t mark[3];
    std::memcpy(mark, getDataOrThrow(audio + 3, 3), 3);

    // The blocks of one recording repeat bytes 3 to 5 of its first block.
    uint64_t position = audio + kDSSBlockLength;
    // Stops at the first foreign mark or at the end of the data. Six readable bytes are enough for
    // a block to count as a whole one.
    for (const uint8_t* block; (block = getData(position, 6)) && std::memcmp(block + 3, mark, 3) == 0;)
        position += kDSSBlockLength;

    FFileSize = position;
    // The limit also keeps the division away from 0. For example, 100 blocks over 32 seconds give
    // 51200 * 8 / 32 = 12800 bit/s.
    if (FDuration > 0.1f)
        FBitRate = Utils::saturateToUInt32(double(position - audio) * 8 / FDuration);
    return ParseComplete;
}

}  // namespace FileInf
