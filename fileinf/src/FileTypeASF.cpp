/*
 * Runs an ASFParser over a file that starts with the ASF header identifier and copies its results
 * into the record. A failed run ends analyze before it sets an attribute. The copying order
 * matters for the bit rate, which can be set twice.
 */
#include "FileInf/FileTypeASF.h"

#include "FileInf/ASFParser.h"
#include "FileInf/AttributeCopy.h"
#include "Utils/Saturate.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeASF::Entry = {
    {{16, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}}},
    &createHandler<FileTypeASF>,
};

bool FileTypeASF::analyze()
{
    ASFParser asf(this);
    if (asf.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    // Audio and video files share this container and its signature, so the parser has to tell the
    // type.
    record.setFileType(asf.FFileType);
    copyWhenSet(record, &FileInformation::setEstimatedFileSize, asf.FFileSize);
    copyResolution(record, asf.FWidth, asf.FHeight);
    // This rate must be set before the sum of the stream rates below, which replaces it. A maximum
    // of 400000 with streams of 300000 and 64000 ends up as 364000.
    copyWhenSet(record, &FileInformation::setBitRate, asf.FMaxBitRate);
    copyDuration(record, asf.FDuration);
    copyTimeStampLocal(record, asf.FCreationTime);
    copyWhenSet(record, &FileInformation::setBitsPerPixel, asf.FBitsPerPixel);
    copyWhenSet(record, &FileInformation::setVideoChannels, static_cast<uint32_t>(asf.FVideoStreams.size()));
    copyWhenSet(record, &FileInformation::setAudioChannels, asf.FAudioChannels);
    copyWhenSet(record, &FileInformation::setVideoBitRate, asf.FVideoBitRate);
    copyWhenSet(record, &FileInformation::setAudioBitRate, asf.FAudioBitRate);
    // With both stream rates known, their sum is the file's rate.
    if (asf.FVideoBitRate && asf.FAudioBitRate)
        record.setBitRate(Utils::saturate32(uint64_t{asf.FVideoBitRate} + asf.FAudioBitRate));
    copyWhenSet(record, &FileInformation::setHorizontalPixelsPerMeter, asf.FHorizontalPixelsPerMeter);
    copyWhenSet(record, &FileInformation::setVerticalPixelsPerMeter, asf.FVerticalPixelsPerMeter);
    copyWhenSet(record, &FileInformation::setAuthor, asf.FAuthor);
    copyWhenSet(record, &FileInformation::setTitle, asf.FTitle);
    copyWhenSet(record, &FileInformation::setDescription, asf.FDescription);
    copyWhenSet(record, &FileInformation::setCopyright, asf.FCopyright);
    return true;
}

}  // namespace FileInf
