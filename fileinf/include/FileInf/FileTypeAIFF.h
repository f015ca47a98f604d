#pragma once
// The file-type handler of IFF "FORM" files (AIFF, AIFC, 8SVX, 16SV, ILBM, ANIM and other forms): type, size,
// audio format, author and copyright.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeAIFF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "FORM".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
