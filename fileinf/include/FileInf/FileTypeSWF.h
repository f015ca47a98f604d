#pragma once
// The file-type handler of Flash movies: size, frame size and whether the body is compressed.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeSWF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signatures "CWS" and "FWS".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
