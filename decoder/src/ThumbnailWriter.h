#pragma once
// The embedded thumbnail of a file, written as dcraw writes it.

#include "Options.h"
#include "Output.h"

#include <string>

class LibRaw;

namespace Tessary
{

class MappedFile;

/// Writes the thumbnail of one file: the raw library's (a JPEG as stored, or a PPM or PGM of
/// its pixels), else the one Tessary's own search finds in the file's TIFF structures.
class ThumbnailWriter
{
public:
    /// raw has opened the file when opened is true. False when the file holds no thumbnail
    /// that can be written; nothing is written then.
    [[nodiscard]] static bool write(const Options& options, const std::string& file, const Shot& shot, LibRaw& raw,
                                    bool opened, const MappedFile& mapped);
};

}  // namespace Tessary
