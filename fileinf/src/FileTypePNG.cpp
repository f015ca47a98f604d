#include "FileInf/FileTypePNG.h"

#include "Utils/ByteOrder.h"

#include <cstring>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypePNG::Entry = {
    {{8, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}}},
    &createHandler<FileTypePNG>,
};

bool FileTypePNG::analyze()
{
    // The first chunk must be the image header; its length field is not checked.
    const uint8_t* chunk = getDataOrThrow(8, 8);
    if (std::memcmp(chunk + 4, "IHDR", 4) != 0)
        return false;

    const uint8_t* header = getDataOrThrow(16, 13);
    FInformation->setFileType(ftPNG);
    FInformation->setByteOrder(MSB);
    FInformation->setWidth(Utils::fromBigEndian32(header));
    FInformation->setHeight(Utils::fromBigEndian32(header + 4));
    FInformation->setBitsPerPixel(header[8]);  // bits per sample
    return true;
}

}  // namespace FileInf
