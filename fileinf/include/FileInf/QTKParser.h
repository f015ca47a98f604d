#pragma once
// Apple QuickTake photos (QTK): the camera model and picture size from the header and the
// file size from the header's offset field or, when that is 0, from the size marker behind
// the header. The file type is left to the caller, which knows it.
//
//   FileInf::QTKParser parser(&view, 0, ~uint64_t(0));
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(parser.FModel, parser.FWidth, parser.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class QTKParser : public Parser
{
public:
    QTKParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~QTKParser() override;

    /// "Apple".
    std::string FMake;
    /// "QuickTake 100", "QuickTake 150" or "QuickTake 200".
    std::string FModel;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;

protected:
    /// ParseFailed: neither "qktk" nor "qktn" at 0, or a header field cut short.
    /// ParseIncomplete: with ParseFileSize, no size could be found (FFileSize 0).
    /// ParseComplete otherwise.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
