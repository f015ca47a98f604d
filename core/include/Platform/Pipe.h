#pragma once
// Anonymous pipes between this process and its children. Functions that can fail answer
// with an errno value, 0 after success.

#include "Platform/FileDescriptor.h"

#include <cstddef>
#include <initializer_list>

namespace Platform
{

/// A pipe whose two ends are close-on-exec, so that no other child inherits them.
[[nodiscard]] int createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd);

/// Reads and writes on the descriptor return at once (EAGAIN) instead of waiting.
[[nodiscard]] int setNonBlocking(const FileDescriptor& end);

/// Asks for a pipe buffer of the given size, cut to the system's limit for this process
/// (/proc/sys/fs/pipe-max-size without privilege). Returns the size the pipe then has, 0
/// when it cannot be learnt.
size_t setPipeCapacity(const FileDescriptor& end, size_t requested);

/// One read of up to count bytes. got 0 with answer 0 is the end (no writer is left);
/// EAGAIN means nothing is there now.
[[nodiscard]] int readSome(const FileDescriptor& end, void* buffer, size_t count, size_t& got);

/// One write of up to count bytes; EAGAIN when the pipe is full, EPIPE when no reader is
/// left (with the broken-pipe signal ignored).
[[nodiscard]] int writeSome(const FileDescriptor& end, const void* buffer, size_t count,
                            size_t& put);

/// Waits up to the given milliseconds until one of the descriptors (negative ones are
/// skipped) can be read, has reached its end or failed. False after the time-out.
bool waitReadable(std::initializer_list<int> descriptors, int milliseconds);

/// Waits up to the given milliseconds until the descriptor can be written to (or its reader
/// is gone). False after the time-out.
bool waitWritable(const FileDescriptor& end, int milliseconds);

}  // namespace Platform
