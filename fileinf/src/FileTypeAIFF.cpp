/*
 * Fills the record of a file that starts with FORM from one AIFFParser run. When the run fails,
 * analyze returns false before it sets an attribute itself.
 */
#include "FileInf/FileTypeAIFF.h"

#include "FileInf/AIFFParser.h"
#include "FileInf/AttributeCopy.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeAIFF::Entry = {
    {{4, {'F', 'O', 'R', 'M'}}},
    &createHandler<FileTypeAIFF>,
};

bool FileTypeAIFF::analyze()
{
    AIFFParser iff(this);
    if (iff.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    // FORM opens other kinds of IFF file too, so the type comes from the parser and not from the
    // signature.
    record.setFileType(iff.FFileType);
    record.setEstimatedFileSize(iff.FFileSize);
    copyWhenSet(record, &FileInformation::setAudioBitRate, iff.FBitRate);
    copyDuration(record, iff.FDuration);
    copyWhenSet(record, &FileInformation::setAudioChannels, iff.FChannels);
    copyWhenSet(record, &FileInformation::setAudioFrequency, iff.FSampleRate);
    copyWhenSet(record, &FileInformation::setAuthor, iff.FAuthor);
    copyWhenSet(record, &FileInformation::setCopyright, iff.FCopyright);
    return true;
}

}  // namespace FileInf
