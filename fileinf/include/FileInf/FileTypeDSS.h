#pragma once
// The file-type handler of DSS and DS2 dictation files: size, bit rate, duration and the recording date (shown in
// UTC).

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeDSS final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    bool analyze() override;

    /// Signatures 02 "dss" 01 00 and 03 "ds2" 02 00.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
