#pragma once
// Transfers at an explicit byte offset on an open descriptor (pread/pwrite), looping until
// every byte has moved: interrupted calls are repeated and partial transfers continued. The
// descriptor's file position is never used or changed.

#include "ErrorCodes/EResult.h"

#include <cstdint>

namespace Platform
{

/// How a transfer ended: the bytes moved, and the errno value that stopped it (0 when all
/// bytes moved or, for a read, the end of the file or device came first).
struct Transfer
{
    uint64_t FBytes = 0;
    int FError = 0;
};

/// Reads count bytes at offset into buffer. An offset beyond the range of off_t is EINVAL.
[[nodiscard]] Transfer readAt(int descriptor, void* buffer, uint64_t count, uint64_t offset);

/// Writes count bytes from buffer at offset. A call that moves nothing without an error ends
/// the transfer short (FError 0), since retrying it could spin for ever.
[[nodiscard]] Transfer writeAt(int descriptor, const void* buffer, uint64_t count,
                               uint64_t offset);

/// How a copy between two descriptors ended; FSourceFailed tells that FError came from reading.
struct CopyTransfer : Transfer
{
    bool FSourceFailed = false;
};

/// Copies count bytes at offset of in to the same offset of out: inside the kernel
/// (copy_file_range) where it can, else through a 1 MiB buffer (other kernels and file-system
/// pairs, and after an error whose side is unknown, so that the side that failed is found).
/// A source that ends early ends the copy short with FError 0. File positions are not used.
[[nodiscard]] CopyTransfer copyAt(int in, int out, uint64_t offset, uint64_t count);

/// The result of a transfer of count bytes: the errno result when a call failed (also after
/// a partial transfer), resIncompleteIO when fewer bytes moved without an error (the end of a
/// file or device, a target that took nothing), resOK when every byte moved.
[[nodiscard]] ErrorCodes::EResult transferResult(const Transfer& transfer, uint64_t count);

/// Flushes written data to the device (fsync). Answers 0 or the errno value.
[[nodiscard]] int flushDescriptor(int descriptor);

/// Tells the kernel that the descriptor will be read from start to end (posix_fadvise
/// SEQUENTIAL: a larger read-ahead). A hint: a refusal changes nothing.
void adviseSequential(int descriptor);

/// Closes the descriptor. Answers 0 or the errno value; the descriptor is gone either way
/// (Linux releases it even when close reports EINTR, so it is never closed twice).
int closeDescriptor(int descriptor);

}  // namespace Platform
