/*
 * Recognises RealMedia files and fills one record with both the sound and the picture attributes
 * that RMParser finds. The type is set directly; the other values go through the copy helpers, so
 * sound-only files need no branch of their own here.
 */
#include "FileInf/FileTypeRM.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/RMParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeRM::Entry = {
    {{4, {'.', 'R', 'M', 'F'}}},
    &createHandler<FileTypeRM>,
};

bool FileTypeRM::analyze()
{
    RMParser rm(this);
    // Returning here keeps values of a failed run out of the record, because the copying starts
    // only afterwards.
    if (rm.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(rm.FFileType);
    copyWhenSet(record, &FileInformation::setEstimatedFileSize, rm.FFileSize);
    copyWhenSet(record, &FileInformation::setAudioChannels, rm.FChannels);
    copyWhenSet(record, &FileInformation::setAudioFrequency, rm.FSampleRate);
    copyWhenSet(record, &FileInformation::setTitle, rm.FTitle);
    copyWhenSet(record, &FileInformation::setCopyright, rm.FCopyright);
    copyWhenSet(record, &FileInformation::setAuthor, rm.FAuthor);
    copyDuration(record, rm.FDuration);
    copyWhenSet(record, &FileInformation::setBitRate, rm.FAverageBitRate);
    copyResolution(record, rm.FWidth, rm.FHeight);
    copyWhenSet(record, &FileInformation::setBitsPerPixel, rm.FBitDepth);
    return true;
}

}  // namespace FileInf
