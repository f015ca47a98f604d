/*
 * Admits both GIF signatures and takes width and height from the bytes right behind them. No image
 * data is read and no file size is estimated.
 */
#include "FileInf/FileTypeGIF.h"

#include "Utils/ByteOrder.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeGIF::Entry = {
    {{6, {'G', 'I', 'F', '8', '7', 'a'}}, {6, {'G', 'I', 'F', '8', '9', 'a'}}},
    &createHandler<FileTypeGIF>,
};

bool FileTypeGIF::analyze()
{
    const uint8_t* screen = getDataOrThrow(6, 7);  // logical screen descriptor
    FInformation->setWidth(Utils::fromLittleEndian16(screen));
    FInformation->setHeight(Utils::fromLittleEndian16(screen + 2));
    // A constant: the depth bits in the descriptor are not consulted.
    FInformation->setBitsPerPixel(24);
    FInformation->setByteOrder(LSB);
    FInformation->setFileType(ftGIF);
    return true;
}

}  // namespace FileInf
