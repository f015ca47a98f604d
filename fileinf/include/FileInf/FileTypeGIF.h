#pragma once
// The file-type handler of GIF pictures: picture size from the logical screen descriptor.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeGIF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// True whenever the screen descriptor can be read.
    bool analyze() override;

    /// Signatures "GIF87a" and "GIF89a".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
