#include "FileInf/FileTypeJPEG.h"

#include "FileInf/FillFromTiffTags.h"
#include "FileInf/JPEGParser.h"
#include "FileInf/TiffParser.h"
#include "FileInf/TiffTag.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeJPEG::Entry = {
    {{3, {0xFF, 0xD8, 0xFF}}},
    &createHandler<FileTypeJPEG>,
};

bool FileTypeJPEG::analyze()
{
    // Positions are 64-bit: a JPEG of 4 GiB or more is walked like any other.
    JPEGParser jpeg(this, 0, size());
    if (jpeg.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FInformation->setEstimatedFileSize(jpeg.FFileSize);
    FInformation->setByteOrder(MSB);
    if (jpeg.FWidth)
        FInformation->setWidth(jpeg.FWidth);
    if (jpeg.FHeight)
        FInformation->setHeight(jpeg.FHeight);
    if (jpeg.FBitsPerPixel)
        FInformation->setBitsPerPixel(jpeg.FBitsPerPixel);

    bool typeSettled = false;
    if (jpeg.FExifOffset)
    {
        // Marker, length, "Exif" and two zero bytes precede the TIFF header.
        TiffParser exif(this, jpeg.FExifOffset + 10);
        if (exif.parse() != ParseFailed)
        {
            FInformation->setFileType(ftExifJPEG);
            fillFromTiffTags(*exif.FRoot, exif, *FInformation);
            typeSettled = true;
        }
    }
    if (jpeg.FMPFOffset)
    {
        // Marker, length, "MPF" and one zero byte precede the TIFF header.
        TiffParser mpf(this, jpeg.FMPFOffset + 8);
        if (mpf.parse() != ParseFailed)
        {
            const TiffTag* images = mpf.FRoot->findTag(45057, true);  // NumberOfImages
            if (images && !images->FValueIsOffset && images->getInlineNumber() > 1)
            {
                FInformation->setFileType(ftMPO);
                typeSettled = true;
            }
        }
    }
    if (!typeSettled)
        FInformation->setFileType(jpeg.FJFIFOffset ? ftJFIFJPEG : ftGenericJPEG);
    return true;
}

}  // namespace FileInf
