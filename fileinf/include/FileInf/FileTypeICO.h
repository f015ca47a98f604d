#pragma once
// The file-type handler of Windows icons and cursors: the type, the size from the directory and the largest image.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeICO final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the directory is not valid.
    bool analyze() override;

    /// Signatures 00 00 01 (icons) and 00 00 02 00 (cursors).
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
