/*
 * Fills the record of an AMR file from one AMRParser run, and sets nothing itself when that run
 * fails.
 */
#include "FileInf/FileTypeAMR.h"

#include "FileInf/AMRParser.h"
#include "FileInf/AttributeCopy.h"

namespace FileInf
{

// The newline belongs to the signature: a "#!AMR-WB" file has a hyphen in its place.
constinit const FileTypeHandlerEntry FileTypeAMR::Entry = {
    {{6, {'#', '!', 'A', 'M', 'R', '\n'}}},
    &createHandler<FileTypeAMR>,
};

bool FileTypeAMR::analyze()
{
    AMRParser amr(this);
    if (amr.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(ftAMR);
    record.setEstimatedFileSize(amr.FFileSize);
    copyWhenSet(record, &FileInformation::setAudioBitRate, amr.FBitRate);
    copyDuration(record, amr.FDuration);
    return true;
}

}  // namespace FileInf
