#pragma once
// The file-type handler of ARJ archives: size, entry counts, sizes and the encrypted flag.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeARJ final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature 60 EA.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
