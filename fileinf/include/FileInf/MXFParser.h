#pragma once
// Material Exchange Format (MXF, SMPTE 377M): walks the key-length-value packets until a key
// that is no SMPTE universal label, and takes that position as the file's end. When the
// header partition's footer offset does not point at a label, the walk starts at the nearest
// label before it (searched for at most kMaxBackwardSearch back), else at 0. The signature is
// not tested: callers have matched the header partition key before.
//
//   FileInf::MXFParser parser(&view, 0, ~uint64_t(0));
//   if (parser.run(FileInf::ParseFileType | FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(parser.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class MXFParser : public Parser
{
public:
    /// Bytes searched per step of the backward search for a label.
    static constexpr uint64_t kSearchWindow = 8192;
    /// How far back from the footer offset a label is searched for.
    static constexpr uint64_t kMaxBackwardSearch = uint64_t{64} << 20;

    MXFParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~MXFParser() override;

protected:
    /// ParseComplete with type MXF, unless the header partition's footer offset cannot be
    /// read (ParseFailed).
    EParseResult doParse() override;
    void reset() override;

private:
    /// Where the packet walk starts.
    uint64_t walkStart(uint64_t footer);
};

}  // namespace FileInf
