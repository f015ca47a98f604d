#pragma once
// The file-type handler of placeable Windows metafiles and enhanced metafiles: type, size and dimensions.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeWMF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signatures: the placeable key D7 CD C6 9A 00 00; an EMF header record of 88, 100 or 108 bytes.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
