#pragma once
// The file-type handler of QuickTime movies and ISO base-media files (MOV, MP4, 3GP, 3G2, M4A,
// M4V, SKM, MSNV): the exact type from the brands and tracks, the creation time, duration,
// picture size and audio format of a contiguous file.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

namespace FileInf
{

class FileTypeQuickTime final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the file does not start with a movie whose header and media data follow
    /// each other.
    bool analyze() override;

    /// True for a header whose bytes 4 to 7 name a top-level atom type (ftyp, moov, mdat,
    /// wide, free, skip, pnot) with a size of at least 8: a movie whose first atom is 16 MiB
    /// or larger does not start with a zero byte.
    static bool admitsAtomHeader(const uint8_t (&header)[16]);

    /// Signature 00, and headers admitsAtomHeader takes.
    static const FileTypeHandlerEntry Entry;
};

}  // namespace FileInf
