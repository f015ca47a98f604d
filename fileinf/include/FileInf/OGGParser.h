#pragma once
// Ogg streams (RFC 3533 pages), for the carver: whether a range starts with the first page of
// a logical stream and where the physical stream ends: after the page that closes the last
// logical stream still open, so that multiplexed streams (video with its audio) stay whole.
//
//   FileInf::OGGParser ogg(&view);
//   if (ogg.run(FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(ogg.FFileSize, ogg.FStreamCount);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class OGGParser : public Parser
{
public:
    /// Logical streams one physical stream may hold; a page of a further one ends the walk.
    static constexpr uint32_t kMaximumStreams = 256;

    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit OGGParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~OGGParser() override;

    /// Distinct serial numbers among the pages walked.
    uint32_t FStreamCount = 0;

protected:
    /// ParseFailed unless the range starts with a page whose header type is exactly 2 (first
    /// page of a logical stream, not also its last). ParseComplete with FFileSize after the
    /// page that closes the last open logical stream, at the first position that does not
    /// start a page, or at the end of the view when a page ends there; ParseFailed when a
    /// page runs past the view.
    EParseResult doParse() override;
    void reset() override { FStreamCount = 0; }
};

}  // namespace FileInf
