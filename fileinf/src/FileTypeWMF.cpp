#include "FileInf/FileTypeWMF.h"

#include "FileInf/WMFParser.h"

namespace FileInf
{

// Enhanced metafiles start with their header record, type 1, whose size is 88 bytes in the
// first version of the format and 100 or 108 in the files of current writers (with the pixel
// format and OpenGL fields, then the size in micrometres).
constinit const FileTypeHandlerEntry FileTypeWMF::Entry = {
    {
        {6, {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00}},
        {8, {0x01, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00}},
        {8, {0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00}},
        {8, {0x01, 0x00, 0x00, 0x00, 0x6C, 0x00, 0x00, 0x00}},
    },
    &createHandler<FileTypeWMF>,
};

bool FileTypeWMF::analyze()
{
    WMFParser wmf(this);
    if (wmf.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(wmf.FFileType);
    FInformation->setEstimatedFileSize(wmf.FFileSize);
    FInformation->setByteOrder(LSB);
    FInformation->setWidth(wmf.FWidth);
    FInformation->setHeight(wmf.FHeight);
    return true;
}

}  // namespace FileInf
