#pragma once
// The file-type handler of Photoshop documents: picture size and depth from the header; a
// document whose image data ends at one of the sizes of a Sinar CS1 back is typed CS1.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypePhotoshop final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// True whenever the header and the section lengths can be read.
    bool analyze() override;

    /// Signature "8BPS".
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
