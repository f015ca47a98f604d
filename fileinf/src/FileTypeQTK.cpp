/*
 * Recognises files by either of two four-letter signatures and copies the resolution, make and
 * model that QTKParser finds.
 */
#include "FileInf/FileTypeQTK.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/QTKParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeQTK::Entry = {
    {{4, {'q', 'k', 't', 'k'}}, {4, {'q', 'k', 't', 'n'}}},
    &createHandler<FileTypeQTK>,
};

bool FileTypeQTK::analyze()
{
    // The last argument is the largest 64-bit value, not the file's size, so it sets no practical
    // limit.
    QTKParser qtk(this, 0, ~uint64_t(0));
    if (qtk.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(ftQTK);
    copyResolution(record, qtk.FWidth, qtk.FHeight);
    copyWhenSet(record, &FileInformation::setDeviceBrand, qtk.FMake);
    copyWhenSet(record, &FileInformation::setDeviceModel, qtk.FModel);
    return true;
}

}  // namespace FileInf
