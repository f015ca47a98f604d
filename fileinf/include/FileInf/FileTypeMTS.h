#pragma once
// The file-type handler of MPEG transport streams (188-byte packets, or 192 with a 4-byte time code in front): 200 sync
// bytes at the packet length found. No size is written.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMTS final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False unless 200 packets in a row start with the sync byte 0x47.
    bool analyze() override;

    /// Empty signature: offered every file that no earlier handler took.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
