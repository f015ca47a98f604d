/*
 * Reads width and height as two little-endian 16-bit values at offset 88; depth, byte order and
 * brand are constants. analyze() never returns false, so after the signature only an exception can
 * refuse the file.
 */
#include "FileInf/FileTypeKodakCommonInfoRAW.h"

#include "Utils/ByteOrder.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeKodakCommonInfoRAW::Entry = {
    {{15, {'K', 'o', 'd', 'a', 'k', 'C', 'o', 'm', 'm', 'o', 'n', 'I', 'n', 'f', 'o'}}},
    &createHandler<FileTypeKodakCommonInfoRAW>,
};

bool FileTypeKodakCommonInfoRAW::analyze()
{
    // This local hides size(), which other handlers call.
    const uint8_t* size = getDataOrThrow(88, 4);
    FInformation->setWidth(Utils::fromLittleEndian16(size));
    FInformation->setHeight(Utils::fromLittleEndian16(size + 2));
    FInformation->setBitsPerPixel(24);
    FInformation->setByteOrder(LSB);
    FInformation->setDeviceBrand("Kodak");
    FInformation->setFileType(ftKodakCommonInfoRAW);
    return true;
}

}  // namespace FileInf
