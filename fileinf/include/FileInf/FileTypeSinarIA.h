#pragma once
// The file-type handler of Sinar IA raw files: picture size and camera name from the META
// block.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeSinarIA final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the directory lists over 64 entries.
    bool analyze() override;

    /// Signature "PWAD".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
