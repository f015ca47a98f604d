#pragma once
// One ID3 tag: ID3v1 (128 bytes, "TAG"), ID3v2.2, v2.3 and v2.4 ("ID3" header, or "3DI" for
// the footer that closes a v2.4 tag). The run sizes the tag; with ParseDetails it also reads
// title, artist, album, genre, copyright, original file name, track, length and date.
//
//   FileInf::ID3Parser tag(&view, position);
//   if (tag.run(FileInf::ParseDetails) == FileInf::ParseComplete)
//       use(tag.FFileSize, tag.FTitle);
//
// The MP3 and AAC parsers run one over themselves for the tags before and after their audio.
// Texts are UTF-8 whatever the tag's encoding (ISO-8859-1 and UTF-16 are converted). An ID3v2
// body is copied into FTagData only with ParseDetails, never beyond the bytes the view holds.

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FileInf
{

class ID3Parser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit ID3Parser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~ID3Parser() override;

    /// The genre name of an ID3 genre number; null for the numbers without a name (126 and
    /// above). The spellings are those that tags carry.
    static const char* genreName(uint32_t number);

    /// A date text of the length and date frames ("2019", "2019-03-05", "2019-03-05T12:30:00";
    /// pieces split at "-", "T" and ":") as local time; 0 when the text is no date. The first
    /// piece must be a 4-digit year; month, day, hour, minute and second pieces of 2 digits
    /// must lie in their ranges; pieces of another length keep their defaults (January, day 1,
    /// 00:00:00).
    static uint64_t parseDate(const std::string& text);

    /// The ID3v2 body after unsynchronisation was undone (details only).
    std::vector<uint8_t> FTagData;
    /// Seconds, from the length frame.
    float FDuration = 0.0f;
    /// Microseconds since 1970 (UTC), from the date frames; 0 when none.
    uint64_t FDate = 0;
    std::string FTitle;
    std::string FArtist;
    std::string FAlbum;
    std::string FGenre;
    std::string FCopyright;
    std::string FOriginalFileName;
    /// The leading number of the track frame ("3/12" is 3); 0 when none.
    int32_t FTrack = 0;

protected:
    /// ParseComplete with FFileSize = the tag's size (for a tag found by its footer, the
    /// footer's 10 bytes); ParseFailed when no tag starts here or its body cannot be read.
    EParseResult doParse() override;
    void reset() override;

private:
    bool parseID3v1();
    /// A tag starting with "ID3" (versions 2.3, 2.4 and later; 2.2 goes to parseID3v22) or
    /// closed by the "3DI" footer at 0.
    bool parseID3v2();
    bool parseID3v22(const uint8_t* header);
    /// Copies size body bytes at bodyAt of source into FTagData, undoing unsynchronisation;
    /// false when the source cannot supply them.
    bool readBody(Utils::DataView& source, uint64_t bodyAt, uint32_t size, bool unsynchronised);
    /// Walks the frames of FTagData from position on. Version 2.2 frames have 3-character
    /// identifiers and 6-byte headers.
    void readFrames(uint32_t majorVersion, uint64_t position);
    /// The text of the frame whose body starts at position in FTagData (frameSize bytes),
    /// converted to UTF-8. Utils::DataAccessError when it runs outside FTagData.
    std::string extractID3String(uint64_t position, uint64_t frameSize);
    void applyGenre(const std::string& text);
    const uint8_t* tagData(uint64_t position, uint64_t length) const;
};

}  // namespace FileInf
