#pragma once
// The file-type handler of stand-alone RealAudio files: size, channels, sample rate, title, author and copyright.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeRA final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature ".ra" FD.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
