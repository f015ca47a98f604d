#pragma once
// PDF documents, Adobe Illustrator files and Encapsulated PostScript: the type from the first
// line, the end from the last end-of-file marker that incremental updates leave behind.
//
//   FileInf::PDFParser pdf(&view);
//   if (pdf.run(FileInf::ParseFileType | FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(pdf.FFileType, pdf.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>

namespace FileInf
{

class PDFParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit PDFParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~PDFParser() override;

protected:
    /// ParseComplete with ftPDF, ftAI or ftEPS when an end marker ("%%EOF", or Illustrator's
    /// "%AI9_PrivateDataEnd") was found: FFileSize ends after the last marker of the document
    /// and the line break behind it. ParseFailed without a marker.
    EParseResult doParse() override;
    void reset() override;
};

}  // namespace FileInf
