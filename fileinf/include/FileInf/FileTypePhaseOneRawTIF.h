#pragma once
// The file-type handler of Phase One raw files: picture size and camera from the raw
// directory.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypePhaseOneRawTIF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the marker is missing or the directory lists over 512 entries.
    bool analyze() override;

    /// Signatures "IIII" and "MMMM".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
