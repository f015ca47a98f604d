#pragma once
// The file-type handler of TIFF and the TIFF-based camera-raw files (DNG, CR2, NEF, ARW, ORF,
// RW2, ...): parses the TIFF tree, classifies it with FileInf::TiffAnalyzer and copies the
// camera and picture attributes into the record.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeTIFF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the file does not parse as TIFF or the analyzer finds no type or no size.
    bool analyze() override;

    /// Signatures "MM" 00 2A, "II" 2A 00, "IIRS", "IIRO", "MMOR" and "IIU" 00.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
