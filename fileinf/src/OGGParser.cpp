/*
 * Measures an Ogg file by hopping from page to page and summing header, segment table and body
 * lengths. serials holds each stream number met, for the count and its limit, while open holds the
 * streams still running. The walk ends when the last open stream closes, one stream too many
 * appears, a page lacks the OggS mark or the data runs out between pages; the position reached is
 * then the file size.
 */
#include "FileInf/OGGParser.h"

#include "Utils/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace FileInf
{

namespace
{

constexpr uint32_t kOggPageHeaderLength = 27;
constexpr uint8_t kOggFirstPage = 0x02;
constexpr uint8_t kOggLastPage = 0x04;

bool isOggPageHeader(const uint8_t* header) { return std::memcmp(header, "OggS", 4) == 0; }

}  // namespace

OGGParser::OGGParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

OGGParser::~OGGParser() = default;

EParseResult OGGParser::doParse()
{
    const uint8_t* first = getDataOrThrow(0, kOggPageHeaderLength);
    if (!isOggPageHeader(first) || first[5] != kOggFirstPage)
        return ParseFailed;

    std::vector<uint32_t> serials;  // every stream seen, in order of appearance
    std::vector<uint32_t> open;     // streams begun and not yet closed
    uint64_t position = 0;
    for (;;)
    {
        const uint8_t* header = getData(position, kOggPageHeaderLength);
        if (!header)
        {
            if (!endsWithin(position, kOggPageHeaderLength))
                return ParseFailed;
            break;  // the data ends after a whole page
        }
        if (!isOggPageHeader(header))
            break;
        const uint8_t type = header[5];
        const uint32_t serial = Utils::fromLittleEndian32(header + 14);
        const uint32_t segments = header[26];

        if (std::find(serials.begin(), serials.end(), serial) == serials.end())
        {
            // position still points at this page, so a stream over the limit ends the file just
            // before it.
            if (serials.size() >= kMaximumStreams)
                break;
            serials.push_back(serial);
        }
        if ((type & kOggFirstPage) && std::find(open.begin(), open.end(), serial) == open.end())
            open.push_back(serial);

        const uint8_t* table = getDataOrThrow(position + kOggPageHeaderLength, segments);
        // Each table byte is the length of one body segment: entries 255 and 10 give a body of 265
        // and a page of 27 + 2 + 265 = 294 bytes.
        const uint64_t body = std::accumulate(table, table + segments, uint64_t{0});
        position += kOggPageHeaderLength + segments + body;
        if (position > size())
            return ParseFailed;  // the page is cut short

        if (type & kOggLastPage)
        {
            std::erase(open, serial);
            if (open.empty())
                break;
        }
    }

    FFileSize = position;
    FFileType = ftOGG;
    FStreamCount = static_cast<uint32_t>(serials.size());
    return ParseComplete;
}

}  // namespace FileInf
