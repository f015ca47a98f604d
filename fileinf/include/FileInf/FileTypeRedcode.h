#pragma once
// The file-type handler of Redcode raw video (R3D): the size from the atom walk.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeRedcode final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False unless the file starts with a "RED2" atom.
    bool analyze() override;

    /// Signature 00 (the size of the first atom, below 4096, starts with it).
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
