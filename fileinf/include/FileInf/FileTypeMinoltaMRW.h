#pragma once
// The file-type handler of Minolta MRW raw files: the TIFF block inside the container.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeMinoltaMRW final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when no TIFF header lies between bytes 32 and 511 or it does not parse.
    bool analyze() override;

    /// Signature 00 "MRM".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
