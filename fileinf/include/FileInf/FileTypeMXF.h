#pragma once
// The file-type handler of Material Exchange Format (MXF): the size from the packet walk.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMXF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the header partition cannot be read.
    bool analyze() override;

    /// Signature: the first 14 bytes of the header partition pack key.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
