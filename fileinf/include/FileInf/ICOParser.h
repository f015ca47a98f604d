#pragma once
// Windows icons and cursors: the end of the file (the furthest image the directory points to)
// and the largest image size the directory lists. The whole directory is read whatever the
// mode.
//
//   FileInf::ICOParser parser(&view, 0, ~uint64_t(0));
//   if (parser.run(FileInf::ParseDetails) == FileInf::ParseComplete)
//       use(parser.FFileType, parser.FFileSize, parser.FWidth, parser.FHeight);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class ICOParser : public Parser
{
public:
    ICOParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~ICOParser() override;

    /// The largest image width and height of the directory (an entry's 0 counts as 256).
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;

protected:
    /// ParseComplete with type ICO or CUR; ParseFailed for a bad reserved word, type, entry
    /// reserved byte or image offset, or a directory cut short.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
