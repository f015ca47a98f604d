/*
 * Recognises ZIP data by a four-byte signature, has ZIPParser walk it and then copies type, size
 * and archive totals into FInformation.
 */
#include "FileInf/FileTypeZIP.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/ZIPParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeZIP::Entry = {
    {{4, {0x50, 0x4B, 0x03, 0x04}}},
    &createHandler<FileTypeZIP>,
};

bool FileTypeZIP::analyze()
{
    ZIPParser zip(this);
    // Only ParseFailed rejects the data; other results are recorded.
    if (zip.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(zip.FFileType);
    FInformation->setEstimatedFileSize(zip.FFileSize);
    copyArchiveTotals(*FInformation, zip);
    return true;
}

}  // namespace FileInf
