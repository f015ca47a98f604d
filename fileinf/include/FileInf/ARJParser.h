#pragma once
// ARJ archives: the main header, then one local header per entry up to the end marker (a
// header of basic size 0). Counts files and directories and sums their sizes.
//
//   FileInf::ARJParser arj(&view);
//   if (arj.run(FileInf::ParseFileSize) != FileInf::ParseFailed)
//       use(arj.FFileSize, arj.FFileCount);

#include "FileInf/ArchiveParser.h"

#include <cstdint>

namespace FileInf
{

class ARJParser : public ArchiveParser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit ARJParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~ARJParser() override;

protected:
    /// ParseComplete when the end marker was reached and the archive held at least one file
    /// and one directory; ParseIncomplete when it was reached otherwise, or at a header
    /// without the 0xEA60 id; ParseFailed for a main header out of range or data that ends
    /// before the end marker. FFileType stays unset: the caller knows the type.
    EParseResult doParse() override;

private:
    /// The position after the header at position with its extended header (if any).
    uint64_t skipHeader(uint64_t position, uint32_t basicSize);
};

}  // namespace FileInf
