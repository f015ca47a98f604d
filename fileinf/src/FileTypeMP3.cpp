/*
 * Runs MP3Parser on files that start with 0xFF or "ID3", then fills the record from two sources:
 * the ID3 parser, if there is one, for texts, date and duration, and the MP3 parser itself for the
 * audio figures.
 */
#include "FileInf/FileTypeMP3.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/MP3Parser.h"

namespace FileInf
{

// A lone 0xFF also admits other formats, such as JPEG with FF D8 FF, so the real decision falls to
// the parser.
constinit const FileTypeHandlerEntry FileTypeMP3::Entry = {
    {{1, {0xFF}}, {3, {'I', 'D', '3'}}},
    &createHandler<FileTypeMP3>,
};

bool FileTypeMP3::analyze()
{
    MP3Parser mp3(this);
    if (mp3.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    FileInformation& record = *FInformation;
    record.setFileType(mp3.FFileType);
    copyWhenSet(record, &FileInformation::setEstimatedFileSize, mp3.FFileSize);
    if (const ID3Parser* tag = mp3.id3Parser())
    {
        copyDuration(record, tag->FDuration);
        copyTimeStampLocal(record, Utils::Time::fromUnixTimeUS(tag->FDate));
        copyWhenSet(record, &FileInformation::setTitle, tag->FTitle);
        copyWhenSet(record, &FileInformation::setArtist, tag->FArtist);
        copyWhenSet(record, &FileInformation::setAlbum, tag->FAlbum);
        copyWhenSet(record, &FileInformation::setGenre, tag->FGenre);
        copyWhenSet(record, &FileInformation::setCopyright, tag->FCopyright);
        copyWhenSet(record, &FileInformation::setOriginalFileName, tag->FOriginalFileName);
        // Zero counts as no track number.
        if (tag->FTrack > 0)
            record.setTrackNumber(tag->FTrack);
    }
    copyWhenSet(record, &FileInformation::setAudioChannels, mp3.FChannels);
    // The parser's maximum is recorded, not an average.
    copyWhenSet(record, &FileInformation::setAudioBitRate, mp3.FMaxBitRate);
    copyWhenSet(record, &FileInformation::setAudioFrequency, mp3.FSampleRate);
    return true;
}

}  // namespace FileInf
