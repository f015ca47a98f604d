#pragma once
// RealMedia containers (".RMF" header, then "PROP", "MDPR", "CONT", "DATA" and "INDX" chunks):
// where the file ends and, with ParseDetails, the duration, average bit rate, video size and
// depth, audio rate and channels, title, author and copyright. Video when any stream has a
// "video/" MIME type, else audio. The 4-byte signature is the caller's to match.
//
//   FileInf::RMParser rm(&view);
//   if (rm.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(rm.FFileType, rm.FFileSize, rm.FDuration);

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class RMParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit RMParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~RMParser() override;

    /// The largest values over the audio streams.
    uint32_t FChannels = 0;
    uint32_t FSampleRate = 0;
    std::string FTitle;
    std::string FAuthor;
    std::string FCopyright;
    /// Bits per second.
    uint32_t FAverageBitRate = 0;
    /// Of the video stream described last.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitDepth = 0;
    /// Seconds.
    float FDuration = 0.0f;

protected:
    /// ParseComplete with ftRMV or ftRMA and FFileSize at the end of the last chunk walked;
    /// ParseFailed when a header chunk is cut short or the file header is not one. The walk
    /// takes at most the announced header count + 10 chunks, and ends at an unknown chunk, at
    /// a chunk smaller than its 10-byte header, or where the data ends between chunks.
    EParseResult doParse() override;
    void reset() override;

private:
    void readMediaProperties(uint64_t position, bool& video);
    void readContentDescription(uint64_t position);
};

}  // namespace FileInf
