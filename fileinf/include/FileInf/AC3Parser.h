#pragma once
// AC-3 audio (ATSC A/52 sync frames), for the carver: whether a range starts with at least 100
// sync frames and where they end. Only the 6 header bytes of each frame are read.
//
//   FileInf::AC3Parser ac3(&view);
//   if (ac3.run(FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(ac3.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class AC3Parser : public Parser
{
public:
    /// Frames a stream must have to be taken for one.
    static constexpr uint32_t kMinimumFrames = 100;

    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit AC3Parser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~AC3Parser() override;

    /// Bytes of a sync frame for the sample-rate code (0 48 kHz, 1 44.1 kHz, 2 32 kHz) and the
    /// frame-size code (0 to 37); 0 for a reserved code.
    static uint32_t frameSize(uint32_t sampleRateCode, uint32_t frameSizeCode);

protected:
    /// ParseComplete with FFileSize at the first byte that does not start a frame (or the end
    /// of the view, when the last frame ends there); ParseFailed with fewer than 100 frames or
    /// when the last frame runs past the view.
    EParseResult doParse() override;
    void reset() override {}
};

}  // namespace FileInf
