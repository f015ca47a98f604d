#pragma once
// The file-type handler of Kodak DC20 / DCS200 pictures (DC2): the size from the header and, for the sizes the cameras
// write, the camera and picture properties.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeDC2 final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False unless bytes 28 and 29 are both FF.
    bool analyze() override;

    /// Four 6-byte signatures 01 20 01|0D 00 00|01 00.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
