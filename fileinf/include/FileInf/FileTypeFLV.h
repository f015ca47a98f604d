#pragma once
// The file-type handler of Flash video (FLV): the size from the tag walk, the audio format and the metadata of the
// "onMetaData" script tag.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeFLV final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when fewer than two tags follow the header.
    bool analyze() override;

    /// Signature "FLV".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
