#pragma once
// The file-type handler of Standard MIDI files: the track count and the end of the last track chunk, read from
// the chunk headers themselves.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMID final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signature "MThd".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
