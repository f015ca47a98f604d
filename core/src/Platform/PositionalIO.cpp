/*
 * Reads, writes and copies byte ranges at explicit offsets, leaving the descriptors' own file
 * positions alone. readAt and writeAt share one loop that repeats short calls, and copyAt first
 * lets the kernel copy and falls back to those two through a buffer. Results carry the bytes moved
 * along with the error, so a short transfer without an error stays visible until transferResult
 * turns it into resIncompleteIO.
 */
#include "Platform/PositionalIO.h"

#include "Platform/Errno.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace Platform
{

namespace
{
// Linux moves at most this much per call anyway; asking for less keeps every count well
// inside ssize_t.
constexpr uint64_t MaxPiece = 0x40000000;

// Subtracting instead of adding avoids overflow, and the first test keeps the subtraction from
// wrapping.
bool offsetFits(uint64_t offset, uint64_t count)
{
    return offset <= uint64_t(INT64_MAX) && count <= uint64_t(INT64_MAX) - offset;
}

// Moves count bytes at offset in pieces through call (pread or pwrite), again after EINTR. A
// call that moves nothing without an error ends the transfer short: the end of the file or
// device for a read, a target that takes nothing and gives no reason for a write.
template <typename Byte, typename Call>
Transfer transferAt(int descriptor, Byte* data, uint64_t count, uint64_t offset, Call call)
{
    Transfer result;
    if (!offsetFits(offset, count)) {
        result.FError = EINVAL;
        return result;
    }
    while (result.FBytes < count) {
        const size_t piece = static_cast<size_t>(std::min(count - result.FBytes, MaxPiece));
        const ssize_t moved =
            call(descriptor, data + result.FBytes, piece, static_cast<off_t>(offset + result.FBytes));
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            result.FError = errno;
            return result;
        }
        if (moved == 0)
            return result;
        result.FBytes += static_cast<uint64_t>(moved);
    }
    return result;
}
}  // namespace

Transfer readAt(int descriptor, void* buffer, uint64_t count, uint64_t offset)
{
    return transferAt(descriptor, static_cast<uint8_t*>(buffer), count, offset, ::pread);
}

Transfer writeAt(int descriptor, const void* buffer, uint64_t count, uint64_t offset)
{
    return transferAt(descriptor, static_cast<const uint8_t*>(buffer), count, offset, ::pwrite);
}

// Copies to the same offset in the target. A source that ends early gives fewer bytes and no
// error.
CopyTransfer copyAt(int in, int out, uint64_t offset, uint64_t count)
{
    CopyTransfer result;
    if (!offsetFits(offset, count)) {
        result.FError = EINVAL;
        return result;
    }
    bool kernelCopy = true;
    while (kernelCopy && result.FBytes < count) {
        // The call advances these copies, so both are set again from FBytes in each round.
        loff_t from = static_cast<loff_t>(offset + result.FBytes);
        loff_t to = from;
        const size_t piece = static_cast<size_t>(std::min(count - result.FBytes, MaxPiece));
        const ssize_t moved = ::copy_file_range(in, &from, out, &to, piece, 0);
        if (moved > 0) {
            result.FBytes += static_cast<uint64_t>(moved);
            continue;
        }
        if (moved == 0)
            return result;
        if (errno == EINTR)
            continue;
        // The target is full or at a limit; copying through a buffer would meet the same error.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            result.FError = errno;
            return result;
        }
        // Any other error may just mean that this pair of files is not supported. The buffered
        // loop continues after the bytes already copied and shows which side fails.
        kernelCopy = false;
    }
    constexpr uint64_t BufferSize = 1 << 20;
    std::unique_ptr<uint8_t[]> buffer;
    while (result.FBytes < count) {
        if (!buffer)
            buffer = std::make_unique<uint8_t[]>(BufferSize);
        const uint64_t piece = std::min(count - result.FBytes, BufferSize);
        const uint64_t at = offset + result.FBytes;
        const Transfer read = readAt(in, buffer.get(), piece, at);
        // What was read before a read error is still written, so FBytes covers all the data that
        // could be saved.
        const Transfer written = writeAt(out, buffer.get(), read.FBytes, at);
        result.FBytes += written.FBytes;
        // The write is checked first: after a short write the later source bytes have not arrived,
        // whatever the read reported.
        if (written.FError != 0 || written.FBytes < read.FBytes) {
            result.FError = written.FError;
            return result;
        }
        if (read.FError != 0) {
            result.FError = read.FError;
            result.FSourceFailed = true;
            return result;
        }
        // A short read without an error is the end of the source.
        if (read.FBytes < piece)
            return result;
    }
    return result;
}

ErrorCodes::EResult transferResult(const Transfer& transfer, uint64_t count)
{
    if (transfer.FError != 0)
        return resultFromErrno(transfer.FError);
    return transfer.FBytes < count ? ErrorCodes::resIncompleteIO : ErrorCodes::resOK;
}

void adviseSequential(int descriptor)
{
    (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int flushDescriptor(int descriptor)
{
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Not repeated after EINTR: Linux has released the descriptor by then, and a second close could
// hit one that another thread has just opened.
int closeDescriptor(int descriptor)
{
    return ::close(descriptor) == 0 ? 0 : errno;
}

}  // namespace Platform
