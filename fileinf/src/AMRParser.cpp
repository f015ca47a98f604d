#include "FileInf/AMRParser.h"

#include <algorithm>

namespace FileInf
{

namespace
{

constexpr uint64_t kAMRFirstFrame = 6;  // after "#!AMR\n"
constexpr uint32_t kAMRFramesPerSecond = 50;

/// Speech bytes after the header byte, and speech bits, of frame types 0 to 8.
struct AMRFrameType
{
    uint32_t FBytes;
    uint32_t FBits;
};
constexpr AMRFrameType kAMRFrameTypes[] = {{12, 95},  {13, 103}, {15, 118}, {17, 134}, {19, 148},
                                     {20, 159}, {26, 204}, {31, 244}, {5, 35}};

/// The frame type of a header byte, or none (9) when the byte starts no frame: its quality bit
/// is clear or its type is not one of the speech and comfort-noise types.
uint32_t amrFrameTypeOf(uint8_t header)
{
    const uint32_t type = (header >> 3) & 0xF;
    return (header & 0x04) && type < std::size(kAMRFrameTypes) ? type : std::size(kAMRFrameTypes);
}

}  // namespace

AMRParser::AMRParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

AMRParser::~AMRParser() = default;

void AMRParser::reset()
{
    FBitRate = 0;
    FDuration = 0.0f;
}

EParseResult AMRParser::doParse()
{
    uint64_t position = kAMRFirstFrame;
    uint64_t frames = 0;
    uint64_t bits = 0;
    const uint32_t segment = std::max<uint32_t>(segmentLength(), 1);
    for (bool ended = false; !ended;)
    {
        // Data that ends after a whole frame ends the file; a last frame that runs past it is
        // cut.
        if (position >= size())
        {
            if (position > size())
                return ParseFailed;
            break;
        }
        // The header bytes are a few dozen bytes apart: walk them inside the span the view
        // serves in one piece, up to the end of the segment holding the position.
        const uint64_t toSegmentEnd = segment - (position - segmentStart(position)) % segment;
        uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(toSegmentEnd, size() - position));
        const uint8_t* span = getData(position, length);
        if (!span)
        {
            length = 1;
            span = getDataOrThrow(position, length);
        }
        const uint64_t spanStart = position;
        while (position - spanStart < length)
        {
            const uint32_t type = amrFrameTypeOf(span[position - spanStart]);
            if (type == std::size(kAMRFrameTypes))
            {
                ended = true;
                break;
            }
            bits += kAMRFrameTypes[type].FBits;
            position += kAMRFrameTypes[type].FBytes + 1;
            ++frames;
        }
    }

    if (frames >= kRateFrames)
    {
        FBitRate = static_cast<uint32_t>(bits * kAMRFramesPerSecond / frames);
        FDuration = static_cast<float>(frames) / kAMRFramesPerSecond;
    }
    FFileSize = position;
    return ParseComplete;
}

}  // namespace FileInf
