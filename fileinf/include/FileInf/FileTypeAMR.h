#pragma once
// The file-type handler of AMR narrow-band speech files: size, bit rate and duration.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeAMR final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "#!AMR" and a line feed.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
