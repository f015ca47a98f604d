#pragma once
// The file-type handler of PCX pictures: picture size and colour count from the 128-byte
// header.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypePCX final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the bits per plane or the plane count are not ones PCX knows.
    bool analyze() override;

    /// Signatures 0A 00 01, 0A 02 01, 0A 03 01, 0A 04 01, 0A 05 01.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
