#pragma once
// The file-type handler of cabinet archives: folder, file and data-block counts and sizes read from the
// cabinet's own header, folder entries and data-block headers.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeCAB final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "MSCF".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
