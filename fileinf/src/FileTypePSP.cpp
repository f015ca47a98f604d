/*
 * Recognises Paint Shop Pro images by the first 16 bytes of their signature and moves what
 * PSPParser finds into the record. Type, size and byte order are set directly, the descriptive
 * attributes through copyWhenSet. The time stamp comes last, with a fallback that depends on what
 * the record holds by then.
 */
#include "FileInf/FileTypePSP.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/PSPParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypePSP::Entry = {
    {{16, {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ', 'I'}}},
    &createHandler<FileTypePSP>,
};

bool FileTypePSP::analyze()
{
    PSPParser psp(this, 0, size());
    if (psp.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FileInformation& record = *FInformation;
    record.setFileType(ftPSP);
    record.setEstimatedFileSize(psp.FFileSize);
    record.setByteOrder(LSB);
    copyWhenSet(record, &FileInformation::setWidth, psp.FWidth);
    copyWhenSet(record, &FileInformation::setHeight, psp.FHeight);
    copyWhenSet(record, &FileInformation::setBitsPerPixel, uint32_t{psp.FBitDepth});
    copyWhenSet(record, &FileInformation::setArtist, psp.FArtist);
    copyWhenSet(record, &FileInformation::setDescription, psp.FDescription);
    copyWhenSet(record, &FileInformation::setCopyright, psp.FCopyright);
    copyWhenSet(record, &FileInformation::setTitle, psp.FTitle);
    // The creation date when there is one, else the date of the last change.
    copyTimeStampUTC(record, psp.FCreationTime);
    // The test asks the record, not the parser, so the fallback runs whenever the first copy left
    // no time stamp.
    if (!record.has(atTimeStamp))
        copyTimeStampUTC(record, psp.FModificationTime);
    return true;
}

}  // namespace FileInf
