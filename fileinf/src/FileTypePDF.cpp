/*
 * Lets PDFParser decide both type and size, since two signatures lead here, one of PDF and one of
 * PostScript. The record is filled only after the parser succeeds.
 */
#include "FileInf/FileTypePDF.h"

#include "FileInf/PDFParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypePDF::Entry = {
    {
        {5, {'%', 'P', 'D', 'F', '-'}},
        {10, {'%', '!', 'P', 'S', '-', 'A', 'd', 'o', 'b', 'e'}},
    },
    &createHandler<FileTypePDF>,
};

bool FileTypePDF::analyze()
{
    PDFParser pdf(this);
    if (pdf.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(pdf.FFileType);
    FInformation->setEstimatedFileSize(pdf.FFileSize);
    return true;
}

}  // namespace FileInf
