#include "FileInf/FileTypeBitmap.h"

#include "Utils/ByteOrder.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeBitmap::Entry = {
    {{2, {'B', 'M'}}, {2, {'B', 'R'}}},
    &createHandler<FileTypeBitmap>,
};

namespace
{

// Info-header sizes: the OS/2 core header, and the Windows info header with its V4 and V5
// extensions, which current tools write and which keep the info header's fields in place.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;

// A negative height marks a bitmap stored top row first; the picture is as tall either way.
uint32_t absoluteHeight(int32_t height)
{
    return height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
}

}  // namespace

bool FileTypeBitmap::analyze()
{
    const uint8_t* fileHeader = getDataOrThrow(0, 14);
    const EFileType type = fileHeader[1] == 'R' ? ftBMPRaw : ftBMP;
    if (Utils::fromLittleEndian16(fileHeader + 6) != 0 || Utils::fromLittleEndian16(fileHeader + 8) != 0)
        return false;

    const uint32_t headerSize = Utils::fromLittleEndian32(getDataOrThrow(14, 4));
    if (headerSize == kCoreHeaderSize)
    {
        const uint8_t* header = getDataOrThrow(14, kCoreHeaderSize);
        FInformation->setWidth(static_cast<uint32_t>(
            static_cast<int32_t>(static_cast<int16_t>(Utils::fromLittleEndian16(header + 4)))));
        FInformation->setHeight(
            absoluteHeight(static_cast<int16_t>(Utils::fromLittleEndian16(header + 6))));
        FInformation->setBitsPerPixel(Utils::fromLittleEndian16(header + 10));
    }
    else if (headerSize == kInfoHeaderSize || headerSize == kV4HeaderSize ||
             headerSize == kV5HeaderSize)
    {
        const uint8_t* header = getDataOrThrow(14, kInfoHeaderSize);
        FInformation->setWidth(Utils::fromLittleEndian32(header + 4));
        FInformation->setHeight(
            absoluteHeight(static_cast<int32_t>(Utils::fromLittleEndian32(header + 8))));
        FInformation->setBitsPerPixel(Utils::fromLittleEndian16(header + 14));
        FInformation->setHorizontalPixelsPerMeter(Utils::fromLittleEndian32(header + 24));
        FInformation->setVerticalPixelsPerMeter(Utils::fromLittleEndian32(header + 28));
    }
    else
    {
        return false;
    }

    FInformation->setFileType(type);
    FInformation->setByteOrder(LSB);
    return true;
}

}  // namespace FileInf
