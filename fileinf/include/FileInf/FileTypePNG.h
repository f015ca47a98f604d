#pragma once
// The file-type handler of PNG pictures: picture size and bit depth from the IHDR chunk.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypePNG final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the first chunk is not IHDR.
    bool analyze() override;

    /// Signature 89 50 4E 47 0D 0A 1A 0A.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
