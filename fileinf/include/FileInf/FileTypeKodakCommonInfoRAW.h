#pragma once
// The file-type handler of Kodak raw files that begin with "KodakCommonInfo": the picture
// size at fixed offsets.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeKodakCommonInfoRAW final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// True whenever the size fields can be read.
    bool analyze() override;

    /// Signature "KodakCommonInfo".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
