#pragma once
// The file-type handler of Magic Lantern raw video (MLV): the size from the block walk, the frame rate, the duration
// from the frame count and the camera name.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMagicLantern final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False unless the file starts with a valid "MLVI" block.
    bool analyze() override;

    /// Signature "MLVI".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
