#pragma once
// The file-type handler of RAR archives (versions 1.5 to 4): size, entry counts, sizes and the encrypted
// flag.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeRAR final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "Rar!" 1A 07 00.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
