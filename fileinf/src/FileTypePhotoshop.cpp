#include "FileInf/FileTypePhotoshop.h"

#include "Utils/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypePhotoshop::Entry = {
    {{4, {'8', 'B', 'P', 'S'}}},
    &createHandler<FileTypePhotoshop>,
};

namespace
{

// Where the image data of the three picture sizes of a Sinar CS1 back ends.
constexpr std::array<uint64_t, 3> kSinarCS1Ends = {12582980, 33292868, 44390468};

// The RLE row table is summed in reads of this many bytes.
constexpr uint32_t kTableChunk = 4096;

enum ECompression : uint16_t
{
    cmRaw = 0,
    cmRLE = 1,
};

}  // namespace

bool FileTypePhotoshop::analyze()
{
    const uint8_t* header = getDataOrThrow(0, 26);
    const uint32_t channels = Utils::fromBigEndian16(header + 12);
    const uint32_t rows = Utils::fromBigEndian32(header + 14);
    const uint32_t columns = Utils::fromBigEndian32(header + 18);
    const uint32_t depth = Utils::fromBigEndian16(header + 22);

    // Colour-mode data, image resources, layer and mask information: each a 32-bit length and
    // that many bytes. Positions are 64-bit, so lengths cannot wrap them.
    uint64_t position = 26;
    for (int section = 0; section < 3; ++section)
        position += 4 + uint64_t{Utils::fromBigEndian32(getDataOrThrow(position, 4))};
    const uint16_t compression = Utils::fromBigEndian16(getDataOrThrow(position, 2));
    position += 2;

    // The end of the image data, only to recognise the fixed sizes of a CS1 back. A product
    // that does not fit 64 bits cannot be one of them.
    uint64_t end = position;
    const uint64_t rowCount = uint64_t{channels} * rows;
    if (compression == cmRaw)
    {
        uint64_t bytes = 0;
        if (__builtin_mul_overflow(uint64_t{depth / 8} * channels, uint64_t{rows} * columns, &bytes) ||
            __builtin_add_overflow(position, bytes, &end))
            end = 0;
    }
    else if (compression == cmRLE)
    {
        // One 16-bit byte count per row of every channel. The table must lie in the file:
        // check its extent before reading, then sum it in bounded reads.
        const uint64_t tableBytes = rowCount * 2;
        if (tableBytes > FSize || position > FSize - tableBytes)
            throw Utils::DataAccessError{position, static_cast<uint32_t>(std::min<uint64_t>(tableBytes, UINT32_MAX))};
        uint64_t sum = 0;
        for (uint64_t done = 0; done < tableBytes;)
        {
            const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(kTableChunk, tableBytes - done));
            const uint8_t* counts = getDataOrThrow(position + done, chunk);
            for (uint32_t i = 0; i < chunk; i += 2)
                sum += Utils::fromBigEndian16(counts + i);
            done += chunk;
        }
        end = position + tableBytes + sum;
    }

    if (std::find(kSinarCS1Ends.begin(), kSinarCS1Ends.end(), end) != kSinarCS1Ends.end())
    {
        FInformation->setFileType(ftCS1);
        FInformation->setDeviceBrand("Sinar");
    }
    else
    {
        FInformation->setFileType(ftPSD);
    }
    FInformation->setByteOrder(MSB);
    FInformation->setWidth(columns);
    FInformation->setHeight(rows);
    FInformation->setBitsPerPixel(depth * channels);
    return true;
}

}  // namespace FileInf
