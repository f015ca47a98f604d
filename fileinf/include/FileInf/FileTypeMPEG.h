#pragma once
// The file-type handler of MPEG-1 and MPEG-2 program streams: type, picture size, rates and
// stream counts from the program-stream parser (without the full walk to the end).

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMPEG final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the parser does not see a program stream.
    bool analyze() override;

    /// Signature 00 00 01 BA.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
