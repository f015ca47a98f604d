/*
 * Reads a file made of one Exif segment followed by a bare JPEG stream. The TIFF tags fill the
 * record first; the JPEG parser's sample depth and dimensions then replace theirs.
 */
#include "FileInf/FileTypeNikonNDF.h"

#include "FileInf/FillFromTiffTags.h"
#include "FileInf/JPEGParser.h"
#include "FileInf/TiffParser.h"
#include "Utils/ByteOrder.h"

#include <cstring>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeNikonNDF::Entry = {
    {{4, {'N', 'D', 'F', 0x00}}},
    &createHandler<FileTypeNikonNDF>,
};

bool FileTypeNikonNDF::analyze()
{
    // "NDF" 00, a 16-bit segment length, "Exif" 00 00, then the TIFF stream at 12.
    if (std::memcmp(getDataOrThrow(6, 4), "Exif", 4) != 0)
        return false;
    TiffParser exif(this, 12);
    if (exif.parse() == ParseFailed)
        return false;
    FInformation->setFileType(ftNDF);
    fillFromTiffTags(*exif.FRoot, exif, *FInformation);

    // The JPEG stream follows the segment, without its SOI marker.
    const uint16_t length = Utils::fromBigEndian16(getDataOrThrow(4, 2));
    // The segment length counts its own two bytes, which start at 4: a length of 1000 puts the
    // JPEG stream at 1004.
    JPEGParser jpeg(this, uint64_t{length} + 4, size());
    jpeg.clearExpectSOI();
    if (jpeg.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    // A zero from the JPEG parser leaves the value that the Exif tags gave.
    if (jpeg.FBitsPerPixel)
        FInformation->setBitsPerPixel(jpeg.FBitsPerPixel);
    if (jpeg.FWidth)
        FInformation->setWidth(jpeg.FWidth);
    if (jpeg.FHeight)
        FInformation->setHeight(jpeg.FHeight);
    return true;
}

}  // namespace FileInf
