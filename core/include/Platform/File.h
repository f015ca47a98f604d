#pragma once
// Regular files (and block devices) opened by path, sized and deleted; reads and writes at
// explicit offsets are in Platform/PositionalIO.h. Every function answers with an errno
// value: 0 after success.

#include "Platform/FileDescriptor.h"

#include <cstdint>
#include <string>

namespace Platform
{

enum EFileOpenMode
{
    fomRead,        ///< an existing file, read only
    fomReadWrite,   ///< an existing file, read and write
    fomCreate,      ///< read and write; created, or an existing file emptied
    fomCreateNew,   ///< read and write; a new file, EEXIST when the name is taken
};

/// Opens a file (close-on-exec). A directory is refused with EISDIR. Created files get the
/// permissions 0666 less the umask.
[[nodiscard]] int openFile(const std::string& path, EFileOpenMode mode, FileDescriptor& file);

/// The size of an open file (of a block device: its capacity).
[[nodiscard]] int fileSizeOf(const FileDescriptor& file, uint64_t& size);
/// Cuts or extends an open file to size bytes; an extension reads as zeros.
[[nodiscard]] int resizeFile(const FileDescriptor& file, uint64_t size);
/// Deletes a file (not a folder).
[[nodiscard]] int removeFile(const std::string& path);

}  // namespace Platform
