/*
 * Runs MLVParser on files that start with "MLVI" and copies its findings, deriving the duration
 * from frame count and frame rate.
 */
#include "FileInf/FileTypeMagicLantern.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/MLVParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeMagicLantern::Entry = {
    {{4, {'M', 'L', 'V', 'I'}}},
    &createHandler<FileTypeMagicLantern>,
};

bool FileTypeMagicLantern::analyze()
{
    MLVParser mlv(this, 0, ~uint64_t(0));
    if (mlv.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(mlv.FFileType);
    record.setFileSize(mlv.FFileSize);
    // This test also keeps a zero rate out of the division. 240 frames at 24 per second give a
    // duration of 10; with no frames it stays unset.
    if (mlv.FFrameRate > 0.0f)
    {
        record.setVideoFramesPerSecond(mlv.FFrameRate);
        const float duration = static_cast<float>(mlv.FFrameCount) / mlv.FFrameRate;
        if (duration > 0.0f)
            record.setDuration(duration);
    }
    copyWhenSet(record, &FileInformation::setDeviceModel, mlv.FCameraName);
    return true;
}

}  // namespace FileInf
