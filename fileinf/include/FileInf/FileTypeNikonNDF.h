#pragma once
// The file-type handler of Nikon NDF files: an Exif TIFF block followed by a JPEG stream
// without its SOI marker.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeNikonNDF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the Exif block or the JPEG stream does not parse.
    bool analyze() override;

    /// Signature "NDF" 00.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
