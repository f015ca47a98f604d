#pragma once
// RIFF files (little-endian chunk containers): the size from the RIFF header, the type from
// the form (AVI, WAVE, RMID, CDR, ACON, WEBP, DLS, QLCM, else plain RIFF) and, with
// ParseDetails, the video and audio details of AVI and WAVE files and the largest icon of an
// animated cursor. The media data lists "movi" and "cmpr" are never entered; other chunks are
// stepped over by their sizes, and lists nest at most kMaxListDepth deep (deeper lists are
// stepped over).
//
//   FileInf::RIFFParser parser(&view);
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(parser.FFileType, parser.FFileSize, parser.FWidth, parser.FFrameRate);

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class RIFFParser : public Parser
{
public:
    static constexpr uint32_t kMaxListDepth = 16;

    /// A parser over the whole view.
    explicit RIFFParser(Utils::DataView* view);
    ~RIFFParser() override;

    /// Indentation of the debug lines: 2 per nested list.
    uint32_t FIndent = 0;
    /// The stream type of the last "strh" chunk ("vids", "auds", ...).
    std::string FStreamType;
    /// Pixels (AVI main header; for a cursor, its largest icon).
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    /// Bits per second: the AVI main header's maximum rate.
    uint32_t FBitRate = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioChannels = 0;
    /// Hz.
    uint32_t FAudioSampleRate = 0;
    /// Frames per second.
    float FFrameRate = 0.0f;

protected:
    /// ParseFailed: no "RIFF" at 0, or the header or a chunk's record cut short.
    /// ParseIncomplete: the chunk walk met a chunk of size 0 or an unreadable chunk header;
    /// FFileSize keeps the header's value and the details found so far stay.
    /// ParseComplete otherwise. FFileSize is always the header's size field + 8.
    EParseResult doParse() override;
    void reset() override;

private:
    /// The chunks in [position, end); 1 when the walk was cut short, else 0.
    int parseChunks(uint64_t position, uint64_t end, uint32_t depth);
    int parseList(uint64_t position, uint32_t depth);
    void parseAvih(uint64_t position);
    void parseStrh(uint64_t position);
    void parseStrf(uint64_t position);
    void parseFmt(uint64_t position);
    void parseIcon(uint64_t position, uint32_t size);
};

}  // namespace FileInf
