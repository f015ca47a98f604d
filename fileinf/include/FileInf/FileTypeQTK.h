#pragma once
// The file-type handler of Apple QuickTake photos (QTK): camera and picture size.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeQTK final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the header cannot be read.
    bool analyze() override;

    /// Signatures "qktk" and "qktn".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
