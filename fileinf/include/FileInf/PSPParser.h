#pragma once
// Paint Shop Pro images: the signature, then a walk of the blocks for the image attributes
// (size, bit depth) and the creator's texts and dates. The end of the walk is the file's end.
//
//   FileInf::PSPParser psp(&view, 0, fileSize);
//   if (psp.run(FileInf::ParseDetails | FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(psp.FFileSize, psp.FWidth, psp.FHeight, psp.FTitle);

#include "FileInf/Parser.h"
#include "Utils/Time.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class PSPParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit PSPParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~PSPParser() override;

    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint16_t FBitDepth = 0;
    std::string FTitle;
    std::string FArtist;
    std::string FCopyright;
    std::string FDescription;
    /// Both cleared by reset.
    Utils::Time FCreationTime;
    Utils::Time FModificationTime;

protected:
    /// ParseComplete with ftPSP when the 32-byte signature matches, FFileSize where the block
    /// walk ended; ParseFailed otherwise. Details are read whatever the mode.
    EParseResult doParse() override;
    void reset() override;

private:
    /// The fields of the creator block whose fields start at position.
    void readCreatorFields(uint64_t position);
};

}  // namespace FileInf
