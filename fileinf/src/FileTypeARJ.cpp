/*
 * Fills the record of an ARJ archive from one ARJParser run.
 */
#include "FileInf/FileTypeARJ.h"

#include "FileInf/ARJParser.h"
#include "FileInf/AttributeCopy.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeARJ::Entry = {
    {{2, {0x60, 0xEA}}},
    &createHandler<FileTypeARJ>,
};

bool FileTypeARJ::analyze()
{
    ARJParser arj(this);
    // Two signature bytes can occur by chance, so the parser's result decides whether this is an
    // archive.
    if (arj.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(ftARJ);
    FInformation->setEstimatedFileSize(arj.FFileSize);
    copyArchiveTotals(*FInformation, arj);
    return true;
}

}  // namespace FileInf
