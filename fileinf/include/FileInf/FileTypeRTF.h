#pragma once
// The file-type handler of RTF documents: the end of the group that the first brace opens, by a scan of
// the text itself.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeRTF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "{\rtf".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
