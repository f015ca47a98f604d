#pragma once
// The file-type handler of JPEG files: validates and sizes the stream with the JPEG parser,
// types it ExifJPEG, MPO (an MPF block counting more than one picture), JFIFJPEG or
// GenericJPEG, and copies the picture size and the Exif attributes into the record.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeJPEG final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when no JPEG stream starts at offset 0. An Exif or MPF block that does not parse
    /// is no refusal: the type then falls back to JFIFJPEG or GenericJPEG.
    bool analyze() override;

    /// Signature FF D8 FF.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
