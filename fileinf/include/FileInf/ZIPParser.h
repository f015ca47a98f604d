#pragma once
// ZIP archives and the formats built on them. The walk goes from the first local file header
// through the entries to the central directory and its end record; the members' names tell
// DOCX, PPTX, XLSX, JAR and streamed OpenOffice documents (SXC) from plain ZIP.
//
//   FileInf::ZIPParser zip(&view);
//   if (zip.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize)
//       != FileInf::ParseFailed)
//       use(zip.FFileType, zip.FFileSize, zip.FFileCount);

#include "FileInf/ArchiveParser.h"

#include <cstdint>

namespace FileInf
{

class ZIPParser : public ArchiveParser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit ZIPParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~ZIPParser() override;

protected:
    /// ParseComplete when the end-of-central-directory record was found (FFileSize ends
    /// after its comment); ParseIncomplete when the local entries were walked but the central
    /// directory or its end record is missing (FFileSize at the end of the last good record);
    /// ParseFailed when offset 0 holds no local header, or a local header, its name or the
    /// first central header is cut short.
    EParseResult doParse() override;

private:
    /// The offset after the entry whose data starts at dataStart, for an entry with sizes in
    /// a data descriptor behind its data (flag bit 3); adds the descriptor's sizes when the
    /// header had none.
    uint64_t skipStreamedEntry(uint64_t dataStart, uint64_t compressed, bool zip64);
};

}  // namespace FileInf
