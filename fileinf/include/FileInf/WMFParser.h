#pragma once
// Windows metafiles: enhanced metafiles (EMF) and placeable metafiles (WMF with the 22-byte
// placeable header). Type, size and picture dimensions from the headers.
//
//   FileInf::WMFParser wmf(&view);
//   if (wmf.run(FileInf::ParseDetails | FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(wmf.FFileType, wmf.FFileSize, wmf.FWidth, wmf.FHeight);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class WMFParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit WMFParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~WMFParser() override;

    /// EMF: the bounds in device units; WMF: the box at 96 dots per inch.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;

protected:
    /// ParseComplete with ftEMF (a header record with " EMF" at 40) or ftWMF (the placeable
    /// key); ParseFailed otherwise or for a short header. A metafile without the placeable
    /// header is not accepted.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
