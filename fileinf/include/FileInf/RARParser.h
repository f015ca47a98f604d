#pragma once
// RAR archives of versions 1.5 to 4: a chain of blocks from the marker block to the
// end-of-archive block. Counts file and directory entries and sums their sizes.
//
//   FileInf::RARParser rar(&view);
//   if (rar.run(FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(rar.FFileSize, rar.FFileCount);

#include "FileInf/ArchiveParser.h"

#include <cstdint>

namespace FileInf
{

class RARParser : public ArchiveParser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit RARParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~RARParser() override;

protected:
    /// ParseComplete after two or more blocks, ParseIncomplete after exactly one; ParseFailed
    /// when a block header, its additional size or a file header is cut short. FFileType
    /// stays unset: the caller knows the type.
    EParseResult doParse() override;
};

}  // namespace FileInf
