/*
 * Walks a chain of blocks, each opening with a four-character type and a little-endian size that
 * leads to the next. doParse demands an MLVI block at the start, then hands each plausible block
 * to processBlock, which picks out the metadata and moves FPosition on. Once the first block is
 * accepted the result is ParseComplete, and FFileSize is where the walk stopped.
 */
#include "FileInf/MLVParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cstring>

namespace FileInf
{

namespace
{

bool isCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

MLVParser::MLVParser(Utils::DataView* view, uint64_t start, uint64_t end) : Parser(view, start, end) {}

MLVParser::~MLVParser() = default;

void MLVParser::reset()
{
    FPosition = 0;
    FFrameRate = 0.0f;
    FFrameCount = 0;
    FCameraName.clear();
}

bool MLVParser::isValidBlock(const uint8_t* header, uint64_t limit)
{
    const bool typeValid = isCapital(header[0]) && isCapital(header[1]) && isCapital(header[2]) &&
                           (isCapital(header[3]) || (header[3] >= '0' && header[3] <= '9'));
    // In the walk the limit is the number of bytes left, so adding the size to FPosition cannot
    // pass the end.
    return typeValid && Utils::fromLittleEndian32(header + 4) <= limit;
}

void MLVParser::processBlock(const uint8_t* header)
{
    char type[4];
    std::memcpy(type, header, 4);
    const uint32_t size = Utils::fromLittleEndian32(header + 4);
    if (std::memcmp(type, "MLVI", 4) == 0)
    {
        // Reads come before FPosition moves, so a throw leaves it at the start of this block.
        const uint8_t* block = getDataOrThrow(FPosition, 52);
        // A zero denominator keeps the earlier rate; 30000 over 1001 gives about 29.97.
        if (const uint32_t denominator = Utils::fromLittleEndian32(block + 48))
            FFrameRate = static_cast<float>(Utils::fromLittleEndian32(block + 44)) / static_cast<float>(denominator);
        FFrameCount = Utils::fromLittleEndian32(block + 36);
    }
    else if (std::memcmp(type, "VIDF", 4) == 0)
    {
        // Frame numbers count from 0, so frame 99 means at least 100 frames. The 64-bit type keeps
        // 0xFFFFFFFF + 1 from wrapping to 0 before it is saturated.
        const uint64_t frame = Utils::fromLittleEndian32(getDataOrThrow(FPosition, 32) + 16);
        FFrameCount = std::max(FFrameCount, Utils::saturate32(frame + 1));
    }
    else if (std::memcmp(type, "IDNT", 4) == 0)
    {
        const uint8_t* block = getDataOrThrow(FPosition, 84);
        // The explicit length of 32 means the name needs no terminating zero.
        FCameraName = Utils::trim(std::string(reinterpret_cast<const char*>(block + 16), 32));
    }
    FPosition += size;
}

EParseResult MLVParser::doParse()
{
    FPosition = 0;
    const uint8_t* header = getData(0, 52);
    // This only checks the first block; the loop starts at 0 again and processes it.
    if (!header || std::memcmp(header, "MLVI", 4) != 0 || !isValidBlock(header, 4096))
        return ParseFailed;

    const uint64_t end = size();
    try
    {
        while (FPosition < end)
        {
            const uint8_t* block = getData(FPosition, 8);
            if (!block || !isValidBlock(block, end - FPosition))
                break;
            // A block smaller than its header would not move the walk on.
            if (Utils::fromLittleEndian32(block + 4) < kHeaderLength)
                break;
            // processBlock requests more data while it works, and the copy keeps the header
            // independent of the pointer obtained above.
            uint8_t copy[8];
            std::memcpy(copy, block, 8);
            processBlock(copy);
        }
    }
    catch (const Utils::DataAccessError&)
    {
        // A block cut short ends the walk at its start.
    }

    if (wantFileSize())
        FFileSize = FPosition;
    if (wantFileType())
        FFileType = ftMLV;
    return ParseComplete;
}

}  // namespace FileInf
