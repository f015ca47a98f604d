#pragma once
// The file-type handler of compiled HTML help files: the size that header section 0 records.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeCHM final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "ITSF".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
