#include "FileInf/FileTypeICO.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/ICOParser.h"

namespace FileInf
{

// Cursors: reserved word 0 and type 2. The image count that follows varies; a signature that
// also fixed it to 0 would turn away every cursor that holds an image.
constinit const FileTypeHandlerEntry FileTypeICO::Entry = {
    {{3, {0x00, 0x00, 0x01}}, {4, {0x00, 0x00, 0x02, 0x00}}},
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
