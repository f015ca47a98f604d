/*
 * Leaves the analysis to OLEStreamParser and copies its type and size. The signature marks only
 * the container, so the type has to come from the parser.
 */
#include "FileInf/FileTypeOLEStream.h"

#include "FileInf/OLEStreamParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeOLEStream::Entry = {
    {{8, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}}},
    &createHandler<FileTypeOLEStream>,
};

bool FileTypeOLEStream::analyze()
{
    OLEStreamParser ole(this);
    if (ole.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(ole.FFileType);
    FInformation->setEstimatedFileSize(ole.FFileSize);
    return true;
}

}  // namespace FileInf
