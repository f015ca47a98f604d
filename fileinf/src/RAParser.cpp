/*
 * Reads size, texts and audio format from a header whose layout depends on the version at offset
 * 4. doParse fetches the fixed part and hands it to parseRA3 for version 3 or to parseRA4 for
 * other versions; both use readTexts for the three length-prefixed texts.
 */
#include "FileInf/RAParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <cstring>

namespace FileInf
{

namespace
{

constexpr uint32_t kRAHeaderLength = 56;

}  // namespace

RAParser::RAParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

RAParser::~RAParser() = default;

void RAParser::reset()
{
    FChannels = 0;
    FSampleRate = 0;
    FTitle.clear();
    FAuthor.clear();
    FCopyright.clear();
}

EParseResult RAParser::doParse()
{
    const uint8_t* header = getDataOrThrow(0, kRAHeaderLength);
    return Utils::fromBigEndian16(header + 4) == 3 ? parseRA3(header) : parseRA4(header);
}

// Returns the position after the third text. Lengths 5, 0 and 3 from position 22 lead to 28, 29
// and 33: an empty text still takes its length byte.
uint64_t RAParser::readTexts(uint64_t position)
{
    for (std::string* text : {&FTitle, &FAuthor, &FCopyright})
    {
        const uint8_t length = *getDataOrThrow(position, 1);
        *text = readTextOrThrow(position + 1, length);
        position += 1 + uint64_t{length};
    }
    return position;
}

EParseResult RAParser::parseRA3(const uint8_t* header)
{
    if (wantFileSize())
    {
        // Data size, plus the header length counted from offset 8.
        const uint64_t headerLength = Utils::fromBigEndian16(header + 6);
        FFileSize = Utils::fromBigEndian32(header + 18) + headerLength + 8;
    }
    if (wantDetails())
        readTexts(22);
    // Set after the texts, so a text that runs past the data throws before the type is set.
    FFileType = ftRA;
    return ParseComplete;
}

EParseResult RAParser::parseRA4(const uint8_t* header)
{
    if (std::memcmp(header + 8, ".ra4", 4) != 0)
        return ParseFailed;
    if (wantFileSize())
        FFileSize = uint64_t{Utils::fromBigEndian32(header + 12)} + 40;
    if (wantDetails())
    {
        FChannels = Utils::fromBigEndian16(header + 54);
        FSampleRate = Utils::fromBigEndian16(header + 48);
        // The interleaver and codec identifiers (a length byte each) and 3 bytes precede the
        // texts; a comment length byte follows them.
        uint64_t position = 57 + uint64_t{header[56]};
        position += *getDataOrThrow(position, 1) + uint64_t{4};
        position = readTexts(position);
        // The result is dropped: the read just makes sure that the byte exists, and throws if not.
        getDataOrThrow(position, 1);
    }
    FFileType = ftRA;
    return ParseComplete;
}

}  // namespace FileInf
