#pragma once
// Advisory locks on folders, which tell processes that share a folder whether another one
// still uses it: a process using the folder holds a shared lock, and one that wants to clear
// it takes an exclusive lock, which it gets only while nobody uses it. A lock ends with its
// descriptor, also when the process is killed. Functions answer with an errno value, 0 after
// success.

#include "Platform/FileDescriptor.h"

#include <string>

namespace Platform
{

/// Opens the folder (never through a symbolic link) and takes a shared lock on it, waiting
/// while another process holds an exclusive one. ESTALE when, once locked, the path no longer
/// names the folder that was opened (it was removed or replaced meanwhile); the lock is then
/// not kept.
[[nodiscard]] int lockDirectoryShared(const std::string& path, FileDescriptor& lock);

/// The same with an exclusive lock, without waiting: EWOULDBLOCK while another descriptor,
/// of this process or another, holds a lock on the folder.
[[nodiscard]] int tryLockDirectoryExclusive(const std::string& path, FileDescriptor& lock);

/// Whether path still names the folder that lock was taken on.
[[nodiscard]] bool isLockedDirectory(const FileDescriptor& lock, const std::string& path);

}  // namespace Platform
