/*
 * Recognises RAR archives, takes the size from RARParser and hands the parser itself to
 * copyArchiveTotals for the totals. RAR 5 archives do not match: their signature has 01 as its
 * seventh byte.
 */
#include "FileInf/FileTypeRAR.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/RARParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeRAR::Entry = {
    {{7, {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}}},
    &createHandler<FileTypeRAR>,
};

bool FileTypeRAR::analyze()
{
    RARParser rar(this);
    if (rar.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(ftRAR);
    FInformation->setEstimatedFileSize(rar.FFileSize);
    copyArchiveTotals(*FInformation, rar, true);
    return true;
}

}  // namespace FileInf
