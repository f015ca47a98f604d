#pragma once
// The file-type handler of OLE compound files: the document type by stream names (DOC, DOT, PPT, XLS,
// PUB, JTD, or a plain compound file) and the size.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeOLEStream final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature D0 CF 11 E0 A1 B1 1A E1.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
