#include "FileInf/FileTypeFujiRAF.h"

#include "FileInf/FillFromTiffTags.h"
#include "FileInf/JPEGParser.h"
#include "FileInf/TiffParser.h"
#include "Utils/ByteOrder.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeFujiRAF::Entry = {
    {{15, {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 'C', 'C', 'D', '-', 'R', 'A', 'W'}}},
    &createHandler<FileTypeFujiRAF>,
};

namespace
{

constexpr uint32_t kMaxRecords = 512;
constexpr uint16_t kRawSizeTag = 0x121;

}  // namespace

bool FileTypeFujiRAF::analyze()
{
    const uint32_t jpegOffset = Utils::fromBigEndian32(getDataOrThrow(84, 4));
    const uint32_t directory = Utils::fromBigEndian32(getDataOrThrow(92, 4));
    const uint32_t count = Utils::fromBigEndian32(getDataOrThrow(directory, 4));
    if (count > kMaxRecords)
        return false;

    // Records {16-bit tag, 16-bit size, data}; the raw size is height then width.
    uint64_t record = uint64_t{directory} + 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* head = getDataOrThrow(record, 4);
        const uint16_t tag = Utils::fromBigEndian16(head);
        const uint16_t size = Utils::fromBigEndian16(head + 2);
        if (tag == kRawSizeTag)
        {
            const uint8_t* data = getDataOrThrow(record + 4, 4);
            FInformation->setHeight(Utils::fromBigEndian16(data));
            FInformation->setWidth(Utils::fromBigEndian16(data + 2));
        }
        record += 4 + uint64_t{size};
    }

    JPEGParser jpeg(this, jpegOffset, size());
    if (jpeg.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(ftRAF);
    if (jpeg.FExifOffset == 0)
        return true;

    // Marker, length, "Exif" and two zero bytes precede the TIFF header. A preview whose Exif
    // block is no TIFF refuses the whole file.
    TiffParser exif(this, uint64_t{jpegOffset} + jpeg.FExifOffset + 10);
    if (exif.parse() == ParseFailed)
        return false;
    FInformation->setByteOrder(exif.FByteOrder);
    fillFromTiffTags(*exif.FRoot, exif, *FInformation);
    return true;
}

}  // namespace FileInf
