#pragma once
// Stand-alone RealAudio files (".ra" headers of versions 3 and 4): the file size and, with
// ParseDetails, title, author, copyright, channel count and sample rate. The 4-byte signature
// is the caller's to match.
//
//   FileInf::RAParser ra(&view);
//   if (ra.run(FileInf::ParseDetails | FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(ra.FFileSize, ra.FTitle);

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class RAParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit RAParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~RAParser() override;

    uint32_t FChannels = 0;
    uint32_t FSampleRate = 0;
    std::string FTitle;
    std::string FAuthor;
    std::string FCopyright;

protected:
    /// ParseComplete with ftRA; ParseFailed for a version 4 (or later) header without ".ra4"
    /// or a short read.
    EParseResult doParse() override;
    void reset() override;

private:
    EParseResult parseRA3(const uint8_t* header);
    EParseResult parseRA4(const uint8_t* header);
    /// Title, author and copyright: each a length byte and its text, from position on; returns
    /// the position after them.
    uint64_t readTexts(uint64_t position);
};

}  // namespace FileInf
