#pragma once
// The file-type handler of AutoCAD drawings: size and version.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeDWG final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "AC10".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
