#pragma once
// Unix "ar" archives and the Debian packages built on them, for the carver: whether a range
// starts with an archive, where its last well-formed member ends, and whether it is a Debian
// package (a member named "debian-binary").
//
//   FileInf::UnixArchiveParser ar(&view);
//   if (ar.run(FileInf::ParseFileType | FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(ar.FFileType, ar.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class UnixArchiveParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit UnixArchiveParser(Utils::DataView* view, uint64_t start = 0,
                               uint64_t end = ~uint64_t(0));
    ~UnixArchiveParser() override;

protected:
    /// ParseComplete with ftAR or ftDEB and FFileSize at the end of the last well-formed
    /// member (its data rounded up to an even length), or at the end of the view when a member
    /// ends there; ParseFailed without the archive header, when the first member header is
    /// malformed, or when a member runs past the view.
    EParseResult doParse() override;
    void reset() override {}
};

}  // namespace FileInf
