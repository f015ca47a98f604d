#pragma once
// Magic Lantern raw video (MLV): walks the file's blocks from the "MLVI" file header on and
// reads the frame rate, the frame count and the camera name. Blocks carry a four-letter type,
// their whole size and a timestamp (little-endian); only their headers and the "MLVI",
// "VIDF" and "IDNT" blocks are read.
//
//   FileInf::MLVParser parser(&view, 0, ~uint64_t(0));
//   if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(parser.FFileSize, parser.FFrameRate, parser.FFrameCount, parser.FCameraName);

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class MLVParser : public Parser
{
public:
    /// Type, size and timestamp.
    static constexpr uint32_t kHeaderLength = 16;

    MLVParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~MLVParser() override;

    /// A type of four capitals (the fourth may be a digit) and a size of at most limit.
    bool isValidBlock(const uint8_t* header, uint64_t limit);
    /// Reads the block's metadata and moves FPosition past it. Missing bytes throw.
    void processBlock(const uint8_t* header);

    /// The next block's position.
    uint64_t FPosition = 0;
    /// Frames per second: numerator / denominator of the file header.
    float FFrameRate = 0.0f;
    /// The file header's frame count, raised by the frame numbers of the frames found.
    uint32_t FFrameCount = 0;
    std::string FCameraName;

protected:
    /// ParseFailed unless the file starts with a valid "MLVI" block; otherwise ParseComplete
    /// with FFileSize at the end of the last block walked.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
