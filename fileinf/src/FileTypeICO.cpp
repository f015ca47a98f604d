#include "FileInf/FileTypeICO.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/ICOParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeICO::Entry = {
    {{3, {0x00, 0x00, 0x01}}, {6, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}}},
    &createHandler<FileTypeICO>,
};

bool FileTypeICO::analyze()
{
    ICOParser icon(this, 0, ~uint64_t(0));
    if (icon.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;
    FInformation->setFileType(icon.FFileType);
    FInformation->setEstimatedFileSize(icon.FFileSize);
    copyResolution(*FInformation, icon.FWidth, icon.FHeight);
    return true;
}

}  // namespace FileInf
