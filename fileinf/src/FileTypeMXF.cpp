/*
 * Matches a 14-byte key at the very start of the file and leaves the rest to MXFParser. If that
 * fails the file is refused; otherwise its type and size go to the record.
 */
#include "FileInf/FileTypeMXF.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/MXFParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeMXF::Entry = {
    {{14, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02}}},
    &createHandler<FileTypeMXF>,
};

bool FileTypeMXF::analyze()
{
    MXFParser mxf(this, 0, ~uint64_t(0));
    if (mxf.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(mxf.FFileType);
    copyWhenSet(*FInformation, &FileInformation::setEstimatedFileSize, mxf.FFileSize);
    return true;
}

}  // namespace FileInf
