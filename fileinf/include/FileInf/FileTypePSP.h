#pragma once
// The file-type handler of Paint Shop Pro images: size, dimensions, bit depth, creator texts and date.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypePSP final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "Paint Shop Pro I".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
