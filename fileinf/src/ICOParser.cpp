/*
 * Checks an icon or cursor directory and derives type, file size and largest dimensions from its
 * entries, without reading the images themselves.
 */
#include "FileInf/ICOParser.h"

#include "Utils/ByteOrder.h"

#include <algorithm>

namespace FileInf
{

ICOParser::ICOParser(Utils::DataView* view, uint64_t start, uint64_t end) : Parser(view, start, end) {}

ICOParser::~ICOParser() = default;

void ICOParser::reset()
{
    FWidth = FHeight = 0;
}

EParseResult ICOParser::doParse()
{
    const uint8_t* header = getDataOrThrow(0, 6);
    if (Utils::fromLittleEndian16(header) != 0)
        return ParseFailed;
    const uint16_t type = Utils::fromLittleEndian16(header + 2);
    if (type == 1)
        FFileType = ftICO;
    else if (type == 2)
        FFileType = ftCUR;
    else
        return ParseFailed;

    const uint32_t count = Utils::fromLittleEndian16(header + 4);
    // With two entries the directory ends at 6 + 16 * 2 = 38, the lowest offset an image may have.
    const uint64_t directoryEnd = 6 + uint64_t{16} * count;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = getDataOrThrow(6 + uint64_t{16} * i, 16);
        if (entry[3] != 0 && entry[3] != 255)
            return ParseFailed;
        const uint64_t size = Utils::fromLittleEndian32(entry + 8);
        const uint64_t offset = Utils::fromLittleEndian32(entry + 12);
        if (offset < directoryEnd)
            return ParseFailed;
        // Images may lie in any order, so the farthest end counts.
        FFileSize = std::max(FFileSize, offset + size);
        // One byte cannot hold 256, so 0 stands for it.
        FWidth = std::max<uint32_t>(FWidth, entry[0] ? entry[0] : 256);
        FHeight = std::max<uint32_t>(FHeight, entry[1] ? entry[1] : 256);
    }
    return ParseComplete;
}

}  // namespace FileInf
