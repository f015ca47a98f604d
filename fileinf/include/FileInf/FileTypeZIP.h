#pragma once
// The file-type handler of ZIP archives and the document formats built on them (DOCX, PPTX, XLSX, SXC,
// JAR): type, size, entry counts, sizes and the encrypted flag.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeZIP final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature 50 4B 03 04.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
