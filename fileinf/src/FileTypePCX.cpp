#include "FileInf/FileTypePCX.h"

#include "Utils/ByteOrder.h"

#include <cstdint>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypePCX::Entry = {
    {{3, {0x0A, 0x00, 0x01}},
     {3, {0x0A, 0x02, 0x01}},
     {3, {0x0A, 0x03, 0x01}},
     {3, {0x0A, 0x04, 0x01}},
     {3, {0x0A, 0x05, 0x01}}},
    &createHandler<FileTypePCX>,
};

bool FileTypePCX::analyze()
{
    const uint8_t* header = getDataOrThrow(0, 128);
    const uint32_t bitsPerPlane = header[3];
    const uint32_t planes = header[65];
    if (bitsPerPlane != 1 && bitsPerPlane != 2 && bitsPerPlane != 4 && bitsPerPlane != 8)
        return false;
    if (planes != 1 && planes != 3 && planes != 4)
        return false;

    FInformation->setFileType(ftPCX);
    FInformation->setByteOrder(LSB);
    // Window corners are inclusive; the difference is taken in 32 bits like the stored words.
    FInformation->setWidth(uint32_t(Utils::fromLittleEndian16(header + 8)) -
                           Utils::fromLittleEndian16(header + 4) + 1);
    FInformation->setHeight(uint32_t(Utils::fromLittleEndian16(header + 10)) -
                            Utils::fromLittleEndian16(header + 6) + 1);
    // The record shows the number of colours, not the bit count. Eight bits in four planes
    // give 2^32 colours, one more than the attribute holds: it shows the largest value.
    const uint64_t colours = uint64_t{1} << (bitsPerPlane * planes);
    FInformation->setBitsPerPixel(colours > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(colours));
    return true;
}

}  // namespace FileInf
