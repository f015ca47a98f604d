#pragma once
// The file-type handler of PDF documents, Illustrator files and Encapsulated PostScript: type and size.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypePDF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signatures "%PDF-" and "%!PS-Adobe".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
