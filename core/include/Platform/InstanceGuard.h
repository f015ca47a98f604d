#pragma once
// What the single-instance guard needs of the system: a per-user folder, a lock file held
// for the life of the process (which also holds a short note for later processes), and a FIFO
// through which a later process wakes the holder.
// Functions that can fail answer with an errno value, 0 after success.

#include "Platform/FileDescriptor.h"

#include <cstddef>
#include <string>

namespace Platform
{

/// The user's private runtime folder: $XDG_RUNTIME_DIR when it is a folder of this user
/// that no one else may enter, else "<temporary folder>/kestrelix-<uid>", created private
/// when missing. Empty when neither is safe to use (a folder of another user or open to
/// others is never used).
std::string privateRuntimeDirectory();

/// Opens (creating when needed) the lock file and takes an exclusive lock on it without
/// waiting. EWOULDBLOCK when another process holds it. The lock ends with the descriptor,
/// also when the process is killed.
[[nodiscard]] int lockFileExclusive(const std::string& path, FileDescriptor& lock);

/// Replaces what the held lock file says with note.
[[nodiscard]] int writeLockNote(const FileDescriptor& lock, const std::string& note);

/// What the lock file at path says, at most maxBytes of it; empty when it cannot be read (a
/// symbolic link is not followed).
std::string readLockNote(const std::string& path, size_t maxBytes);

/// Creates the FIFO when needed (replacing anything else at the path) and opens it for
/// reading without waiting.
[[nodiscard]] int openFifoReader(const std::string& path, FileDescriptor& reader);

/// Drains every byte a FIFO holds; true when there was at least one.
bool drainFifo(const FileDescriptor& reader);

/// Writes one byte into the FIFO when a process has it open for reading; ENXIO when none
/// has. A FIFO that is full already holds a signal, which counts as success.
[[nodiscard]] int signalFifo(const std::string& path);
/// The same, then waits up to waitMS for the reader to take every byte the FIFO holds (the
/// reader is alive and answering); ENXIO is waited out too (a reader that is still starting).
/// 0 when taken, ETIMEDOUT when not within the time, else the errno value.
[[nodiscard]] int signalFifoAndWait(const std::string& path, int waitMS);

}  // namespace Platform
