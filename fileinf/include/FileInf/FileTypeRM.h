#pragma once
// The file-type handler of RealMedia files: video or audio, size, duration, bit rate, video size and depth, audio
// rate and channels, title, author and copyright.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeRM final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature ".RMF".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
