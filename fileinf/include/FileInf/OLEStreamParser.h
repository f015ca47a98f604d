#pragma once
// OLE compound files (structured storage): checks that the header, the FAT, the mini FAT and
// the directory hang together, finds the highest sector in use (and so the file size), and
// tells Word, PowerPoint, Excel, Publisher and Ichitaro documents apart by their stream names.
// Stream contents are never read, except the first sector of a Word document stream to tell a
// template from a document. The 8-byte signature is the caller's to match.
//
//   FileInf::OLEStreamParser ole(&view);
//   if (ole.run(FileInf::ParseFileType | FileInf::ParseFileSize) == FileInf::ParseComplete)
//       use(ole.FFileType, ole.FFileSize);

#include "FileInf/Parser.h"

#include <cstdint>
#include <vector>

namespace FileInf
{

class OLEStreamParser : public Parser
{
public:
    /// A parser over [start, end) of view (end lowered to the view's size).
    explicit OLEStreamParser(Utils::DataView* view, uint64_t start = 0, uint64_t end = ~uint64_t(0));
    ~OLEStreamParser() override;

    /// The S bytes of sector n, which lies at (n + 1) x S; Utils::DataAccessError when they
    /// cannot be read.
    const uint8_t* readSector(int32_t sector);
    /// Appends the chain that starts at first to list, through the FAT. False for a negative
    /// first sector, a loop, or a sector the FAT does not describe; FAT sectors that cannot be
    /// read throw.
    bool followChain(int32_t first, std::vector<int32_t>& list);

    /// The sector size S: 512 or 4096.
    uint32_t FSectorSize = 0;
    /// The sectors of the FAT, from the header's DIFAT entries and the DIFAT chain.
    std::vector<int32_t> FFATSectors;
    std::vector<int32_t> FMiniFATSectors;
    /// First sector of the mini stream (from the root entry); -2 when there is none.
    int32_t FMiniStreamStart = -2;
    std::vector<int32_t> FMiniStreamSectors;

protected:
    /// ParseComplete with FFileType (ftOLEStream, or ftDOC to ftJTD by the first known stream
    /// name) and FFileSize = (highest sector + 2) x S; ParseFailed for any inconsistency.
    EParseResult doParse() override;
    /// Nothing: doParse empties the lists itself.
    void reset() override;

private:
    /// Reads the DIFAT chain behind the header's 109 entries into FFATSectors.
    bool readDIFATChain(int32_t first, uint32_t declaredSectors, uint32_t fatSectors, int32_t& highest);
    /// The FAT entries that describe sectors: FAT sectors x S / 4.
    uint64_t describedSectors() const;

    std::vector<bool> FVisited;  ///< per chain walk, indexed by sector
};

}  // namespace FileInf
