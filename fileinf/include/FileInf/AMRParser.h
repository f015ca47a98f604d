#pragma once
// AMR narrow-band speech files ("#!AMR" and a line feed, then frames of 20 ms): where the
// frames end and, from at least 100 frames, the bit rate and duration. The 6-byte signature
// is the caller's to match.
//
//   FileInf::AMRParser amr(&view);
//   if (amr.run(FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(amr.FFileSize, amr.FDuration);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class AMRParser : public Parser
{
public:
    /// Frames a file needs for its bit rate and duration to be given.
    static constexpr uint32_t kRateFrames = 100;

    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit AMRParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~AMRParser() override;

    /// Bits per second; 0 below 100 frames.
    uint32_t FBitRate = 0;
    /// Seconds; 0 below 100 frames.
    float FDuration = 0.0f;

protected:
    /// ParseComplete with FFileSize at the first byte that is no frame header (quality bit
    /// clear, or a frame type above 8), or at the end of the view when a frame ends there.
    /// ParseFailed when the last frame runs past the view or a read fails. FFileType is not
    /// set: the caller knows the type.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
