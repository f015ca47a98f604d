#pragma once
// The file-type handler of Windows bitmaps: picture size, bit depth and resolution from
// the info header.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeBitmap final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False for non-zero reserved words or an unknown info-header size.
    bool analyze() override;

    /// Signatures "BM" and "BR".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
