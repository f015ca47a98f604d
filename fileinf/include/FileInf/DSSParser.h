#pragma once
// Digital Speech Standard dictation files (DSS, DS2): the recording date and length from the
// header blocks, and the end of the 512-byte audio blocks of the recording. The header's
// signature is the caller's to match.
//
//   FileInf::DSSParser dss(&view);
//   if (dss.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       == FileInf::ParseComplete)
//       use(dss.FFileType, dss.FFileSize, dss.FDate);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class DSSParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit DSSParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~DSSParser() override;

    /// Bits per second over the audio blocks; 0 when the length is 0.1 s or less.
    uint32_t FBitRate = 0;
    /// Seconds.
    float FDuration = 0.0f;
    /// The recording date (written as local time), microseconds since 1970; 0 when invalid.
    uint64_t FDate = 0;

protected:
    /// ParseComplete with ftDSS or ftDS2 and FFileSize after the last audio block of the
    /// recording; ParseFailed for another header version, without a first audio block, or when
    /// a header block cannot be read.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
