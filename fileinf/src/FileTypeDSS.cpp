/*
 * Admits two signatures, "dss" and "ds2" with their lead and trailing bytes, and leaves the
 * reading to DSSParser. Results reach the record only if the parser does not fail.
 */
#include "FileInf/FileTypeDSS.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/DSSParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeDSS::Entry = {
    {{6, {0x02, 'd', 's', 's', 0x01, 0x00}}, {6, {0x03, 'd', 's', '2', 0x02, 0x00}}},
    &createHandler<FileTypeDSS>,
};

bool FileTypeDSS::analyze()
{
    DSSParser dss(this);
    if (dss.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(dss.FFileType);
    record.setEstimatedFileSize(dss.FFileSize);
    copyWhenSet(record, &FileInformation::setAudioBitRate, dss.FBitRate);
    copyDuration(record, dss.FDuration);
    // The date is recorded as UTC, whereas the MP3 handler records its tag date as local time.
    copyTimeStampUTC(record, Utils::Time::fromUnixTimeUS(dss.FDate));
    return true;
}

}  // namespace FileInf
