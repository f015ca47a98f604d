/*
 * Identifies MPEG program streams by the start code 00 00 01 BA and copies the figures
 * MPEGPSParser found, skipping those that are zero. No estimated file size is set.
 */
#include "FileInf/FileTypeMPEG.h"

#include "FileInf/MPEGPSParser.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeMPEG::Entry = {
    {{4, {0x00, 0x00, 0x01, 0xBA}}},
    &createHandler<FileTypeMPEG>,
};

bool FileTypeMPEG::analyze()
{
    // Details and type only: the walk to the end of a long stream is left to the carver.
    MPEGPSParser mpeg(this);
    if (mpeg.run(ParseDetails | ParseFileType) == ParseFailed)
        return false;

    FInformation->setFileType(mpeg.FFileType);
    // Width and height are recorded together or not at all.
    if (mpeg.FWidth && mpeg.FHeight)
    {
        FInformation->setWidth(mpeg.FWidth);
        FInformation->setHeight(mpeg.FHeight);
    }
    if (mpeg.FMuxRate)
        FInformation->setBitRate(mpeg.FMuxRate);
    if (mpeg.FVideoStreams)
        FInformation->setVideoChannels(mpeg.FVideoStreams);
    if (mpeg.FAudioStreams)
        FInformation->setAudioChannels(mpeg.FAudioStreams);
    if (mpeg.FVideoBitRate > 0)
        FInformation->setVideoBitRate(static_cast<uint32_t>(mpeg.FVideoBitRate));
    if (mpeg.FFrameRate > 0.0f)
        FInformation->setVideoFramesPerSecond(mpeg.FFrameRate);
    // A rate of 1 is treated as no value, just like 0.
    if (mpeg.FAudioSampleRate > 1)
        FInformation->setAudioFrequency(mpeg.FAudioSampleRate);
    if (mpeg.FAudioBitRate)
        FInformation->setAudioBitRate(mpeg.FAudioBitRate);
    // Must come after the mux rate step, because the sum replaces that value when both rates are
    // known: 4000000 video and 224000 audio give 4224000.
    if (mpeg.FVideoBitRate > 0 && mpeg.FAudioBitRate)
        FInformation->setBitRate(static_cast<uint32_t>(mpeg.FVideoBitRate) + mpeg.FAudioBitRate);
    return true;
}

}  // namespace FileInf
