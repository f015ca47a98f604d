/*
 * Recognises RealAudio files and transfers what RAParser finds. The type is set after every
 * successful run; size, audio format and text attributes go through copyWhenSet.
 */
#include "FileInf/FileTypeRA.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/RAParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeRA::Entry = {
    {{4, {0x2E, 0x72, 0x61, 0xFD}}},
    &createHandler<FileTypeRA>,
};

bool FileTypeRA::analyze()
{
    RAParser ra(this);
    // The record is filled only below this check, so a file that the parser refuses gets no
    // attributes from this method.
    if (ra.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(ra.FFileType);
    copyWhenSet(record, &FileInformation::setEstimatedFileSize, ra.FFileSize);
    copyWhenSet(record, &FileInformation::setAudioChannels, ra.FChannels);
    copyWhenSet(record, &FileInformation::setAudioFrequency, ra.FSampleRate);
    copyWhenSet(record, &FileInformation::setTitle, ra.FTitle);
    copyWhenSet(record, &FileInformation::setCopyright, ra.FCopyright);
    copyWhenSet(record, &FileInformation::setAuthor, ra.FAuthor);
    return true;
}

}  // namespace FileInf
