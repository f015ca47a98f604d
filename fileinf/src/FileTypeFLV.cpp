/*
 * Hands files that start with "FLV" to FLVParser and, unless it fails, copies the findings to the
 * record. Type, size and the encrypted flag are set directly; the other values go through the copy
 * helpers.
 */
#include "FileInf/FileTypeFLV.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/FLVParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeFLV::Entry = {
    {{3, {'F', 'L', 'V'}}},
    &createHandler<FileTypeFLV>,
};

bool FileTypeFLV::analyze()
{
    // The last argument is the largest 64-bit value, where the DWG handler passes size(), so the
    // parser does not learn the real file size from it.
    FLVParser flv(this, 0, ~uint64_t(0));
    if (flv.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(flv.FFileType);
    record.setEstimatedFileSize(flv.FFileSize);
    copyResolution(record, flv.FWidth, flv.FHeight);
    record.setEncrypted(flv.FEncrypted);
    copyWhenSet(record, &FileInformation::setAudioFrequency, flv.FAudioSampleRate);
    copyWhenSet(record, &FileInformation::setAudioChannels, flv.FAudioChannels);
    copyWhenSet(record, &FileInformation::setAudioBitRate, flv.FAudioDataRate);
    copyWhenSet(record, &FileInformation::setVideoBitRate, flv.FVideoDataRate);
    copyDuration(record, flv.FDuration);
    copyWhenSet(record, &FileInformation::setVideoFramesPerSecond, flv.FFrameRate);
    // The metadata's own text: its form varies between writers.
    copyWhenSet(record, &FileInformation::setTimeStamp, flv.FCreationDate);
    return true;
}

}  // namespace FileInf
