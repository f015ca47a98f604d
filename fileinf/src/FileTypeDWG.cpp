/*
 * Admits files that start with "AC10", runs DWGParser up to size() and, unless that fails, copies
 * the file size and version to the record under the fixed type ftDWG.
 */
#include "FileInf/FileTypeDWG.h"

#include "FileInf/DWGParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeDWG::Entry = {
    {{4, {'A', 'C', '1', '0'}}},
    &createHandler<FileTypeDWG>,
};

bool FileTypeDWG::analyze()
{
    DWGParser dwg(this, 0, size());
    if (dwg.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(ftDWG);
    FInformation->setEstimatedFileSize(dwg.FFileSize);
    FInformation->setMisc1(dwg.FVersion);
    return true;
}

}  // namespace FileInf
