#pragma once
// Flash movies, plain ("FWS") or zlib-compressed after the 8-byte header ("CWS"): the frame
// size, and the file's end. A compressed body is inflated (and thrown away) to find where its
// compressed stream ends; bodies above 128 MiB are refused.
//
//   FileInf::SWFParser swf(&view, 0, fileSize);
//   if (swf.run(FileInf::ParseDetails | FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(swf.FFileSize, swf.FCompressed, swf.FWidth, swf.FHeight);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class SWFParser : public Parser
{
public:
    /// The largest decompressed body accepted.
    static constexpr uint64_t MaxBodyLength = 0x8000000;

    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit SWFParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~SWFParser() override;

    bool FCompressed = false;
    /// The frame size in pixels.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;

protected:
    /// ParseComplete with FFileSize: the header's length for a plain movie, the end of the
    /// compressed stream (and up to five bytes behind it) for a compressed one. ParseFailed
    /// for another signature, a body length out of range, an inflate error or a stream that
    /// ends before the body's length. FFileType stays unset: the caller knows the type.
    EParseResult doParse() override;
    void reset() override;

private:
    /// Inflates the body from offset 8 until bodyLength bytes came out; the first 32 go to
    /// rectangle. False on an error or a stream that ends early.
    bool inflateBody(uint64_t bodyLength, uint8_t (&rectangle)[32]);
    /// The frame rectangle's size in pixels from its bit field.
    void readRectangle(const uint8_t (&rectangle)[32]);
};

}  // namespace FileInf
