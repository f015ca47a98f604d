#pragma once
// The file-type handler of Fuji RAF raw files: the raw size from the raw-header directory,
// the camera data from the Exif block of the embedded JPEG preview.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeFujiRAF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False for an implausible directory, a preview that is not JPEG or an Exif block that is not
    /// TIFF.
    bool analyze() override;

    /// Signature "FUJIFILMCCD-RAW".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
