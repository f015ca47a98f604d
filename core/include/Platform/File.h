#pragma once
// Regular files (and block devices) opened by path, sized and deleted; reads and writes at
// explicit offsets are in Platform/PositionalIO.h. Every function answers with an errno
// value: 0 after success.

#include "Platform/FileDescriptor.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace Platform
{

enum EFileOpenMode
{
    fomRead,        ///< an existing file, read only
    fomReadWrite,   ///< an existing file, read and write
    fomCreate,      ///< read and write; created, or an existing file emptied
    fomCreateNew,   ///< read and write; a new file, EEXIST when the name is taken
    /// read and write; a new file readable by its owner only (0600), EEXIST when the name
    /// is taken, ELOOP when it is a symbolic link
    fomCreatePrivate,
    /// read and write; created, or an existing file emptied; a new file is readable by its
    /// owner only (0600)
    fomCreatePrivateReplace,
    /// an existing regular file or block device, read only, opened without waiting (a FIFO
    /// without a writer does not hold the call up); anything else is refused, a folder with
    /// EISDIR, a FIFO, socket or character device with ENXIO
    fomReadMedia,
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

/// Reserves the space of bytes [0, size) of an open file (fallocate), so that writing them
/// later cannot run out of space; the file grows to size when it was shorter. Size 0 reserves
/// nothing and answers 0. EOPNOTSUPP where the file system cannot reserve (nothing is written
/// in its place), ENOSPC or EDQUOT when the space is not there.
[[nodiscard]] int reserveFileSpace(int descriptor, uint64_t size);

/// Gives an open file the access of a file the user created: permissions 0666 less the
/// process's umask, and the delegated user as owner (Platform/DelegatedUser.h). 0 or the errno
/// value of the failed step.
[[nodiscard]] int setUserFileAccess(int descriptor);
/// The same with the umask given, for a caller that hands over many files: reading the umask
/// costs more than the rest.
[[nodiscard]] int setUserFileAccess(int descriptor, mode_t umask);

/// The process's umask: the "Umask:" line of /proc/self/status, 022 when the kernel does not
/// show one.
[[nodiscard]] mode_t currentUmask();

/// Renames a file without ever replacing an existing target: renameat2 with RENAME_NOREPLACE,
/// or a hard link and an unlink of the source where the file system refuses the flag. EEXIST
/// when the target exists, EXDEV when the two lie on different file systems.
[[nodiscard]] int moveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace Platform
