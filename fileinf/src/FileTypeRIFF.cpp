/*
 * Handles files in the RIFF container, such as WAVE and AVI. RIFFParser decides which type it is,
 * and its picture and sound values are then copied to one record.
 */
#include "FileInf/FileTypeRIFF.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/RIFFParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeRIFF::Entry = {
    {{4, {'R', 'I', 'F', 'F'}}},
    &createHandler<FileTypeRIFF>,
};

bool FileTypeRIFF::analyze()
{
    RIFFParser riff(this);
    if (riff.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(riff.FFileType);
    record.setEstimatedFileSize(riff.FFileSize);
    copyResolution(record, riff.FWidth, riff.FHeight);
    copyWhenSet(record, &FileInformation::setBitRate, riff.FBitRate);
    copyWhenSet(record, &FileInformation::setAudioChannels, riff.FAudioChannels);
    // A rate that is zero, negative or not a number fails this comparison and is not recorded.
    if (riff.FFrameRate > 0.0f)
        record.setVideoFramesPerSecond(riff.FFrameRate);
    // A rate of 0 or 1 is not recorded either.
    if (riff.FAudioSampleRate > 1)
        record.setAudioFrequency(riff.FAudioSampleRate);
    copyWhenSet(record, &FileInformation::setAudioBitRate, riff.FAudioBitRate);
    return true;
}

}  // namespace FileInf
