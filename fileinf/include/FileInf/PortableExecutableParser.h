#pragma once
// Windows executables (PE), for the carver: whether a range starts with a DOS header that
// leads to a PE image, whether it is a program or a library, and where its last section's raw
// data ends (an overlay after it is not counted).
//
//   FileInf::PortableExecutableParser pe(&view);
//   if (pe.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       == FileInf::ParseComplete)
//       use(pe.FFileType, pe.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class PortableExecutableParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit PortableExecutableParser(Utils::DataView* view, uint64_t start = 0,
                                      uint64_t end = ~uint64_t(0));
    ~PortableExecutableParser() override;

protected:
    /// ParseComplete with ftDLL or ftEXE and FFileSize = the end of the section data that ends
    /// last (0 when no section has raw data); ParseFailed without the MZ and PE signatures,
    /// without the executable-image flag, or when a header cannot be read.
    EParseResult doParse() override;
    void reset() override {}
};

}  // namespace FileInf
