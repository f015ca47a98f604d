#pragma once
// The file-type handler of RIFF files (AVI, WAVE, RMID, CDR, animated cursors, WebP, DLS, QCP and plain RIFF): the type from the form, the
// size from the RIFF header, and the video and audio details of AVI and WAVE files.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeRIFF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the file does not start with "RIFF".
    bool analyze() override;

    /// Signature "RIFF".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
