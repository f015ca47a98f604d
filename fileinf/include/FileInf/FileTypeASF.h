#pragma once
// The file-type handler of ASF files (WMV, WMA, plain ASF): the type from the streams, the size from the objects, the
// picture, rates, duration, creation time and the four texts of the content description.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeASF final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the file does not start with a known object.
    bool analyze() override;

    /// Signature: the header object's GUID.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
