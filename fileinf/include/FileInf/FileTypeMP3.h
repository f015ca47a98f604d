#pragma once
// The file-type handler of MPEG audio streams with their ID3 tags: rate, channels and largest bit rate from the frames,
// titles, track, genre, length and date from the tag read last.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMP3 final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signatures FF (a frame sync) and "ID3".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
