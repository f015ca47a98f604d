#pragma once
// Decides which TIFF-based file a parsed TIFF tree is (plain TIFF or one of the camera-raw
// types DNG to LeicaPanasonicRAW) and where the file ends. The type comes from a decision
// label built from tag presence, the make, model and software texts and the number of
// top-level IFDs; the size from the tree's extent plus per-format knowledge of trailers.
//
//   FileInf::TiffParser parser(&view, 0);
//   if (parser.parse() != FileInf::ParseFailed)
//   {
//       FileInf::TiffAnalyzer analyzer(&parser);   // the whole analysis
//       if (analyzer.FTypeFound && analyzer.FSizeFound)
//           use(analyzer.FFileType, analyzer.FFileSize);
//   }

#include "FileInf/EFileType.h"

#include <cstdint>
#include <map>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace FileInf
{

class TiffParser;

class TiffAnalyzer
{
public:
    /// Analyses the tree of parser, which must have parsed without failure and must outlive
    /// the analyzer. The results are the fields.
    explicit TiffAnalyzer(TiffParser* parser);

    /// The canonical maker name of a Make text ("NIKON CORPORATION" -> "Nikon"), or
    /// "UNHANDLED: " followed by the lower-case make.
    static std::string normalizeMake(const std::string& make);

    /// Sets FFileType and FTrueTIFFHeader from the header kind and, for standard headers, the
    /// decision labels. False (with an error log line) for a root of another signature.
    bool findTiffType();
    /// Sets FFileSize; false when a format's size rule cannot be applied.
    bool computeFileSize();
    /// The component of the decision label at level 0 to 13 ("DNGVersion", "Nikon", "1", ...).
    std::string decisionComponent(int level);
    /// Looks for the 8 bytes "cbipcbbl" in [start, start + window); found at p: FFileSize :=
    /// p + 8.
    void findMarkerAfter(uint32_t start, uint32_t window);
    /// Steps over up to count JPEG streams that begin within window bytes of the end of the
    /// previous one, starting at start, raising FFileSize to the end of each; true when at
    /// least one was stepped over.
    bool skipAppendedJPEGs(uint32_t start, uint32_t window, uint32_t count);

    /// Writes FFileType, FFileSize, FTrueTIFFHeader, FMake, FModel, FSoftware and
    /// FNormalizedMake.
    void describe(Log::ObjectDescriber& describer) const;

    TiffParser* FParser;  ///< not owned; its tree is read, never changed
    bool FTypeFound = false;
    bool FSizeFound = false;
    EFileType FFileType = ftTIFF;
    uint32_t FFileSize = 0;  ///< end of the file relative to the TIFF header
    bool FTrueTIFFHeader = false;
    std::string FMake;
    std::string FModel;
    std::string FSoftware;
    std::string FNormalizedMake;
    /// Decision label -> file type; filled when the decision labels are run.
    std::map<std::string, EFileType> FDecisionTable;

private:
    /// A text tag of the top-level IFDs, trimmed; empty when absent or not text.
    std::string topLevelText(uint16_t id);
    bool hasTopLevelTag(uint16_t id) const;
    void fillDecisionTable();
    void raiseToFileEnd();
    /// Of the IFDs reached through the standard pointer tags whose Compression is compression,
    /// the first strip (StripOffsets, StripByteCounts) that ends farthest; false when none has
    /// all three tags readable.
    bool findFarthestStrip(uint32_t compression, uint64_t& offset, uint64_t& length);

    void canonJPEGStep();
    void phaseOneStep();
    void canonOptionalDataStep();
    bool sonyStep();
    void kodakKDCStep();
    void kodakDCRStep();
    void hasselbladStep();
    void olympusStep();
    bool panasonicStep();
    bool srfStep();
};

}  // namespace FileInf
