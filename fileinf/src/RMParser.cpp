/*
 * Walks the top-level chunks to find where the file ends, and picks up stream, duration and text
 * details on the way. doParse reads a chunk's type and size, leaves the chunks of variable layout
 * to readMediaProperties and readContentDescription, and moves on. A video stream among the media
 * properties decides between the two file types. The walk ends at a chunk that is missing, too
 * small or of another type, or when the chunk budget is used up; the position reached becomes the
 * file size.
 */
#include "FileInf/RMParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstring>
#include <ios>
#include <string>

namespace FileInf
{

namespace
{

constexpr uint32_t kRMChunkHeaderLength = 10;
/// Chunks walked beyond the header count the file header announces.
constexpr uint64_t kRMExtraChunks = 10;

uint32_t rmChunkId(const uint8_t* p) { return Utils::fromBigEndian32(p); }
// Packs the characters like a big-endian read, so "PROP" is 0x50524F50 and can be compared with
// rmChunkId. The uint8_t casts keep a negative char from filling the upper bits.
constexpr uint32_t rmId(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint8_t(text[3]);
}

}  // namespace

RMParser::RMParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

RMParser::~RMParser() = default;

void RMParser::reset()
{
    FChannels = 0;
    FSampleRate = 0;
    FTitle.clear();
    FAuthor.clear();
    FCopyright.clear();
    FAverageBitRate = 0;
    FWidth = FHeight = FBitDepth = 0;
    FDuration = 0.0f;
}

EParseResult RMParser::doParse()
{
    const uint8_t* fileHeader = getDataOrThrow(0, 18);
    const uint32_t headerSize = Utils::fromBigEndian32(fileHeader + 4);
    if (headerSize < kRMChunkHeaderLength)
        return ParseFailed;
    const uint64_t headers = Utils::fromBigEndian32(fileHeader + (headerSize == 16 ? 12 : 14));

    uint64_t position = headerSize;
    bool video = false;
    // The budget ends the walk even in data that keeps looking like chunks; the sum is 64 bits
    // wide, so it cannot wrap.
    for (uint64_t chunk = 0; chunk < headers + kRMExtraChunks; ++chunk)
    {
        const uint8_t* header = getData(position, kRMChunkHeaderLength);
        if (!header)
            break;  // the data ends between chunks
        const uint32_t type = rmChunkId(header);
        const uint32_t size = Utils::fromBigEndian32(header + 4);
        KX_LOG_THIS(Log::llDebug) << std::string(reinterpret_cast<const char*>(header), 4)
                                  << " at " << std::hex << position << std::dec << " size "
                                  << size;
        // A chunk smaller than its own header would repeat itself without moving on.
        if (size < kRMChunkHeaderLength)
            break;

        if (type == rmId("PROP"))
        {
            const uint8_t* properties = getDataOrThrow(position, 50);
            FAverageBitRate = Utils::fromBigEndian32(properties + 14);
            FDuration = static_cast<float>(Utils::fromBigEndian32(properties + 30) / 1000.0);
        }
        else if (type == rmId("MDPR"))
        {
            readMediaProperties(position, video);
        }
        else if (type == rmId("CONT"))
        {
            readContentDescription(position);
        }
        else if (type == rmId("INDX"))
        {
            const uint8_t* index = getDataOrThrow(position, 20);
            // A size of 20 covers just the head of the index, so the records must be skipped by
            // their count. Other sizes take the normal step below.
            if (size == 20)
            {
                // A header followed by its records; the next index chunk may lie further on.
                const uint64_t next = Utils::fromBigEndian32(index + 16);
                const uint64_t records = Utils::fromBigEndian32(index + 10);
                // A next index at or before this position is not followed, as the walk would
                // repeat itself. In that case 100 records at position 5000 lead to 5000 + 20 +
                // 1400 = 6420.
                position = next != 0 && next > position
                               ? next
                               : Utils::saturatingAdd(position, 20 + 14 * records);
                continue;
            }
        }
        else if (type != rmId("DATA"))
        {
            break;  // not a RealMedia chunk: the file ends before it
        }
        position = Utils::saturatingAdd(position, size);
    }

    FFileSize = position;
    FFileType = video ? ftRMV : ftRMA;
    return ParseComplete;
}

// Stream name and MIME type are a length byte and a text each. With position 100, a name of 5
// bytes and a MIME type of 10, the length bytes lie at 140 and 146, and typeData is 161.
void RMParser::readMediaProperties(uint64_t position, bool& video)
{
    getDataOrThrow(position, 40);
    uint64_t at = position + 40;
    at += 1 + uint64_t{*getDataOrThrow(at, 1)};  // stream name
    const uint8_t mimeLength = *getDataOrThrow(at, 1);
    const std::string mime = readTextOrThrow(at + 1, mimeLength);
    const uint64_t typeData = at + 1 + mimeLength + 4;  // after the type-specific length

    if (mime.compare(0, 6, "video/") == 0)
    {
        // Not cleared again: one video stream is enough, whatever the order of the streams.
        video = true;
        const uint8_t* format = getDataOrThrow(typeData, 18);
        FWidth = Utils::fromBigEndian16(format + 12);
        FHeight = Utils::fromBigEndian16(format + 14);
        FBitDepth = Utils::fromBigEndian16(format + 16);
    }
    else if (mime.compare(0, 6, "audio/") == 0)
    {
        // An embedded RealAudio header; versions 4 and 5 place rate and channels apart.
        const uint16_t version = Utils::fromBigEndian16(getDataOrThrow(typeData, 6) + 4);
        // Versions other than 4 and 5 leave both at 0, which does not change the maxima below.
        uint32_t rate = 0;
        uint32_t channels = 0;
        if (version == 4)
        {
            const uint8_t* audio = getDataOrThrow(typeData, 56);
            rate = Utils::fromBigEndian16(audio + 48);
            channels = Utils::fromBigEndian16(audio + 54);
        }
        else if (version == 5)
        {
            const uint8_t* audio = getDataOrThrow(typeData, 82);
            rate = Utils::fromBigEndian16(audio + 54);
            channels = Utils::fromBigEndian16(audio + 60);
        }
        // With several audio streams the highest rate and channel count win, each taken on its
        // own.
        FSampleRate = std::max(FSampleRate, rate);
        FChannels = std::max(FChannels, channels);
    }
}

void RMParser::readContentDescription(uint64_t position)
{
    uint64_t at = position + kRMChunkHeaderLength;
    for (std::string* text : {&FTitle, &FAuthor, &FCopyright})
    {
        const uint16_t length = Utils::fromBigEndian16(getDataOrThrow(at, 2));
        *text = readTextOrThrow(at + 2, length);
        at += 2 + uint64_t{length};
    }
    getDataOrThrow(at, 1);  // the comment follows
}

}  // namespace FileInf
