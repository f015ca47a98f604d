#include "FileInf/SWFParser.h"

#include "Compress/ZLibDecompressor.h"
#include "Utils/ByteOrder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace FileInf
{

namespace
{

constexpr uint32_t kSWFHeaderLength = 8;
constexpr uint32_t kSWFRectangleLength = 32;
/// Input pieces: up to the end of the first 512-byte block, then at most 8 KiB, and never so
/// much that it could make more than the output still to come: one input byte makes at most
/// 1032 bytes of deflate output (with a margin for bits held over from the piece before), so
/// the byte that completes the body is the last one fed and the input position is exact even
/// for data that compresses very well.
constexpr uint32_t kSWFFirstPiece = 512 - kSWFHeaderLength;
constexpr uint32_t kSWFLargePiece = 8192;
constexpr uint64_t kSWFOutputPerInputByte = 2 * 1032;
/// Single bytes offered after the body: the end-of-block code (up to 15 bits), the alignment
/// to a byte, perhaps an empty final block, and the 4-byte checksum may still be pending. They
/// stop at the end of the stream; a stream that has not ended after them is taken to end five
/// bytes after the body.
constexpr int kSWFTrailingBytes = 16;
constexpr int kSWFTrailingBytesWithoutEnd = 5;
constexpr int64_t kSWFTwipsPerPixel = 20;

}  // namespace

SWFParser::SWFParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

SWFParser::~SWFParser() = default;

void SWFParser::reset()
{
    FCompressed = false;
    FWidth = 0;
    FHeight = 0;
}

EParseResult SWFParser::doParse()
{
    const uint8_t* header = getDataOrThrow(0, kSWFHeaderLength);
    if ((header[0] != 'F' && header[0] != 'C') || header[1] != 'W' || header[2] != 'S')
        return ParseFailed;
    FCompressed = header[0] == 'C';
    const uint32_t length = Utils::fromLittleEndian32(header + 4);
    if (!wantDetails() && !wantFileSize())
        return ParseComplete;

    uint8_t rectangle[kSWFRectangleLength] = {};
    if (!FCompressed)
    {
        FFileSize = length;
        std::memcpy(rectangle, getDataOrThrow(kSWFHeaderLength, kSWFRectangleLength), kSWFRectangleLength);
    }
    else if (length < kSWFHeaderLength || length - kSWFHeaderLength > MaxBodyLength || !inflateBody(length - kSWFHeaderLength, rectangle))
        return ParseFailed;
    readRectangle(rectangle);
    return ParseComplete;
}

bool SWFParser::inflateBody(uint64_t bodyLength, uint8_t (&rectangle)[32])
{
    Compress::ZLibDecompressor inflater(MaxBodyLength);
    uint64_t position = kSWFHeaderLength;
    uint32_t kept = 0;
    const auto pieceFor = [bodyLength, &inflater](uint64_t largest) {
        const uint64_t remaining = bodyLength - std::min(bodyLength, inflater.totalOutput());
        return static_cast<uint32_t>(std::clamp<uint64_t>(remaining / kSWFOutputPerInputByte, 1, largest));
    };
    for (uint32_t piece = pieceFor(kSWFFirstPiece); inflater.totalOutput() < bodyLength;)
    {
        // The last piece of the data may be shorter: the stream can end inside it.
        if (position < size())
            piece = static_cast<uint32_t>(std::min<uint64_t>(piece, size() - position));
        if (inflater.write(getDataOrThrow(position, piece), piece) != ErrorCodes::resOK)
            return false;
        position += piece;

        if (kept < kSWFRectangleLength)
        {
            uint32_t delivered = 0;
            if (inflater.read(rectangle + kept, kSWFRectangleLength - kept, &delivered) != ErrorCodes::resOK)
                return false;
            kept += delivered;
        }
        inflater.skip(inflater.available());
        // A stream that ends short of the body's length would otherwise have the rest of a
        // device fed to it.
        if (inflater.isStreamEnd() && inflater.totalOutput() < bodyLength)
            return false;
        piece = pieceFor(kSWFLargePiece);
    }

    uint64_t withoutEnd = position;
    for (int i = 0; i < kSWFTrailingBytes && position < size() && !inflater.isStreamEnd(); ++i)
    {
        const uint8_t* byte = getData(position, 1);
        if (!byte || inflater.write(byte, 1) != ErrorCodes::resOK)
            break;
        ++position;
        if (i < kSWFTrailingBytesWithoutEnd)
            withoutEnd = position;
    }
    FFileSize = inflater.isStreamEnd() ? position : withoutEnd;
    return true;
}

void SWFParser::readRectangle(const uint8_t (&rectangle)[32])
{
    uint32_t bit = 0;
    const auto take = [&](uint32_t count) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i, ++bit)
            value = (value << 1) | ((rectangle[bit / 8] >> (7 - bit % 8)) & 1);
        return value;
    };
    const auto takeSigned = [&](uint32_t count) -> int64_t {
        const uint32_t value = take(count);
        return count > 0 && (value >> (count - 1)) ? int64_t{value} - (int64_t{1} << count) : int64_t{value};
    };
    const uint32_t bits = take(5);
    const int64_t xMin = takeSigned(bits);
    const int64_t xMax = takeSigned(bits);
    const int64_t yMin = takeSigned(bits);
    const int64_t yMax = takeSigned(bits);
    FWidth = static_cast<uint32_t>(std::llabs(xMax - xMin) / kSWFTwipsPerPixel);
    FHeight = static_cast<uint32_t>(std::llabs(yMax - yMin) / kSWFTwipsPerPixel);
}

}  // namespace FileInf
