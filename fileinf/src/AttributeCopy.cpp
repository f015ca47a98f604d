/*
 * Copies parsed values into a FileInformation record and holds back those too small to mean
 * anything, so that an unknown value does not appear as a real one.
 */
#include "FileInf/AttributeCopy.h"

#include "FileInf/ArchiveParser.h"

namespace FileInf
{

namespace
{
constexpr uint64_t kOneSecondUS = 1000000;
}  // namespace

void copyResolution(FileInformation& record, uint32_t width, uint32_t height)
{
    // Sets both dimensions or neither, as one without the other is no resolution.
    if (width == 0 || height == 0)
        return;
    record.setWidth(width);
    record.setHeight(height);
}

void copyDuration(FileInformation& record, float seconds)
{
    if (seconds > 0.1f)
        record.setDuration(seconds);
}

void copyTimeStampLocal(FileInformation& record, Utils::Time time)
{
    // Times within the first second after the Unix epoch, 0 included, count as not set.
    if (time.unixTimeUS() >= kOneSecondUS)
        record.setTimeStamp(time.formatLocal(true, false));
}

void copyTimeStampUTC(FileInformation& record, Utils::Time time)
{
    if (time.unixTimeUS() >= kOneSecondUS)
        record.setTimeStamp(time.formatUTC(false));
}

void copyArchiveTotals(FileInformation& record, const ArchiveParser& archive, bool directoryCountAlways)
{
    copyWhenSet(record, &FileInformation::setCompressedSize, archive.FCompressedSize);
    copyWhenSet(record, &FileInformation::setUncompressedSize, archive.FUncompressedSize);
    copyWhenSet(record, &FileInformation::setFileCount, archive.FFileCount);
    // The caller can ask for the directory count to be written unconditionally, a count of 0
    // included.
    if (directoryCountAlways)
        record.setDirectoryCount(archive.FDirectoryCount);
    else
        copyWhenSet(record, &FileInformation::setDirectoryCount, archive.FDirectoryCount);
    record.setEncrypted(archive.FEncrypted);
}

}  // namespace FileInf
