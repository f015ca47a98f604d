/*
 * Reads the form type and total size from the RIFF header, then walks the chunk tree for picture
 * and audio details. parseChunks steps over the chunks of one level and hands LIST chunks to
 * parseList, which calls it again one level deeper. The methods for the other chunks take the
 * position of the chunk header, so body offsets begin at 8. Stream format chunks are understood
 * through FStreamType, which the stream header before them sets. A level that ends early makes the
 * result incomplete, but what was read is kept.
 */
#include "FileInf/RIFFParser.h"

#include "FileInf/ICOParser.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>

namespace FileInf
{

namespace
{

struct FormRule
{
    const char* FForm;
    size_t FLength;  ///< bytes of the form compared
    EFileType FType;
};
// CDR is compared by three bytes, so any fourth byte matches.
constexpr FormRule kForms[] = {
    {"AVI ", 4, ftAVI}, {"WAVE", 4, ftWAV}, {"RMID", 4, ftRMI}, {"CDR", 3, ftCDR},
    {"ACON", 4, ftANI}, {"WEBP", 4, ftWEBP}, {"DLS ", 4, ftDLS}, {"QLCM", 4, ftQCP},
};

bool is(const uint8_t* fourCC, const char* text) { return std::memcmp(fourCC, text, 4) == 0; }

std::string text4(const uint8_t* fourCC) { return std::string(reinterpret_cast<const char*>(fourCC), 4); }

// Bytes per second as bits per second, saturated at the field's width.
uint32_t bitsPerSecond(uint32_t bytesPerSecond) { return Utils::saturate32(uint64_t{bytesPerSecond} * 8); }

}  // namespace

RIFFParser::RIFFParser(Utils::DataView* view) : Parser(view, 0, ~uint64_t(0)) {}

RIFFParser::~RIFFParser() = default;

void RIFFParser::reset()
{
    FIndent = 0;
    FStreamType.clear();
    FWidth = FHeight = 0;
    FBitRate = FAudioBitRate = FAudioChannels = FAudioSampleRate = 0;
    FFrameRate = 0.0f;
}

EParseResult RIFFParser::doParse()
{
    const uint8_t* header = getDataOrThrow(0, 12);
    if (!is(header, "RIFF"))
        return ParseFailed;
    // The size field leaves out the 8 bytes of the id and of itself.
    FFileSize = uint64_t{Utils::fromLittleEndian32(header + 4)} + 8;
    FFileType = ftRIFF;
    for (const FormRule& rule : kForms)
    {
        if (std::memcmp(header + 8, rule.FForm, rule.FLength) == 0)
        {
            FFileType = rule.FType;
            break;
        }
    }
    // Plain RIFF and WebP hold none of the chunks the walk reads.
    if (FFileType == ftRIFF || FFileType == ftWEBP || !wantDetails())
        return ParseComplete;
    // A read that throws inside a list leaves the indent raised, so a run starts from 0 again.
    FIndent = 0;
    return parseChunks(12, FFileSize, 0) == 0 ? ParseComplete : ParseIncomplete;
}

// Returns 0 when the level was walked to its end, and 1 when the data ran out or a chunk of size 0
// came up. A list's failure is remembered, but the chunks after that list are still read. Fewer
// than 8 bytes left over at the end are ignored.
int RIFFParser::parseChunks(uint64_t position, uint64_t end, uint32_t depth)
{
    int result = 0;
    // Each step and each list's end adds at most 2^32 + 9 to a position that starts below
    // 2^33, and lists nest at most kMaxListDepth deep: positions never come near wrapping.
    while (position + 8 <= end)
    {
        const uint8_t* header = getData(position, 8);
        if (!header)
            return 1;
        const uint32_t size = Utils::fromLittleEndian32(header + 4);
        if (size == 0)
            return 1;
        if (is(header, "LIST"))
        {
            if (parseList(position, depth) != 0)
                result = 1;
        }
        else
        {
            const std::string id = text4(header);
            KX_LOG_THIS(Log::llDebug) << std::string(FIndent, ' ') << "Parsing '" << id << "' at " << std::hex
                                      << position << " ends " << position + 8 + size;
            if (id == "fmt ")
                parseFmt(position);
            else if (id == "strf")
                parseStrf(position);
            else if (id == "avih")
                parseAvih(position);
            else if (id == "strh")
                parseStrh(position);
            else if (id == "icon")
                parseIcon(position, size);
        }
        // Bodies are padded to an even length.
        position += 8 + uint64_t{size} + (size & 1);
    }
    return result;
}

int RIFFParser::parseList(uint64_t position, uint32_t depth)
{
    const uint8_t* header = getDataOrThrow(position, 12);
    const uint64_t end = position + 8 + Utils::fromLittleEndian32(header + 4);
    const std::string type = text4(header + 8);
    const bool media = type == "movi" || type == "cmpr";
    const bool tooDeep = depth >= kMaxListDepth;
    KX_LOG_THIS(Log::llDebug) << std::string(FIndent, ' ') << (media || tooDeep ? "Skipping" : "Parsing")
                              << " LIST '" << type << "' at " << std::hex << position << " ends " << end;
    // A skipped list does not count as incomplete; parseChunks steps past it by its size either
    // way.
    if (media || tooDeep)
        return 0;
    FIndent += 2;
    // The first child lies behind the 12 bytes of id, size and list type.
    const int result = parseChunks(position + 12, end, depth + 1);
    FIndent -= 2;
    return result;
}

void RIFFParser::parseAvih(uint64_t position)
{
    if (FFileType != ftAVI)
        return;
    const uint8_t* chunk = getDataOrThrow(position, 64);
    // The field holds microseconds per frame: 40000 gives 25 frames per second. A 0 leaves the
    // rate as it was, as it cannot be divided by.
    if (const uint32_t microseconds = Utils::fromLittleEndian32(chunk + 8))
        FFrameRate = 1000000.0f / static_cast<float>(microseconds);
    FBitRate = bitsPerSecond(Utils::fromLittleEndian32(chunk + 12));
    FWidth = Utils::fromLittleEndian32(chunk + 40);
    FHeight = Utils::fromLittleEndian32(chunk + 44);
}

void RIFFParser::parseStrh(uint64_t position)
{
    const uint8_t* chunk = getDataOrThrow(position, 64);
    // parseStrf relies on this value, so the last stream header seen decides how the next stream
    // format chunk is read.
    FStreamType = text4(chunk + 8);
    const uint32_t scale = Utils::fromLittleEndian32(chunk + 28);
    // Samples per second are rate over scale: 176400 over 4 gives 44100.
    if (FStreamType == "auds" && scale != 0)
        FAudioSampleRate = Utils::fromLittleEndian32(chunk + 32) / scale;
}

void RIFFParser::parseStrf(uint64_t position)
{
    // For other stream types the chunk holds a different structure, so the offsets below would not
    // fit.
    if (FStreamType != "auds")
        return;
    const uint16_t tag = Utils::fromLittleEndian16(getDataOrThrow(position, 10) + 8);
    if (tag == 1)
    {
        // PCM: the wave format.
        const uint8_t* chunk = getDataOrThrow(position, 26);
        FAudioChannels = Utils::fromLittleEndian16(chunk + 10);
        FAudioBitRate = bitsPerSecond(Utils::fromLittleEndian32(chunk + 16));
    }
    else if (tag == 0x50)
    {
        // MPEG audio: the head bit rate of the MPEG wave format (bits per second), or the
        // average rate when the writer left it 0. Offset 12 is the sample rate, no bit rate.
        const uint8_t* chunk = getDataOrThrow(position, 32);
        const uint32_t headBitRate = Utils::fromLittleEndian32(chunk + 28);
        FAudioBitRate = headBitRate ? headBitRate : bitsPerSecond(Utils::fromLittleEndian32(chunk + 16));
    }
    else if (tag == 0x55)
    {
        getDataOrThrow(position, 22);
    }
}

void RIFFParser::parseFmt(uint64_t position)
{
    // This covers 8 bytes of chunk header and 18 of wave format; shorter data throws.
    const uint8_t* chunk = getDataOrThrow(position, 26);
    FAudioChannels = Utils::fromLittleEndian16(chunk + 10);
    FAudioBitRate = bitsPerSecond(Utils::fromLittleEndian32(chunk + 16));
}

void RIFFParser::parseIcon(uint64_t position, uint32_t size)
{
    // The frames of an animated cursor are icon files of their own.
    ICOParser icon(this, position + 8, position + 8 + size);
    if (icon.run(ParseDetails | ParseFileType | ParseFileSize) != ParseComplete)
        return;
    // The largest frame counts in each direction; a frame that did not parse completely has
    // changed nothing.
    FWidth = std::max(FWidth, icon.FWidth);
    FHeight = std::max(FHeight, icon.FHeight);
}

}  // namespace FileInf
