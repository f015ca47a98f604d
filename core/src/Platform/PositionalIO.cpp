#include "Platform/PositionalIO.h"

#include "Platform/Errno.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace Platform
{

namespace
{
// Linux moves at most this much per call anyway; asking for less keeps every count well
// inside ssize_t.
constexpr uint64_t MaxPiece = 0x40000000;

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

ErrorCodes::EResult transferResult(const Transfer& transfer, uint64_t count)
{
    if (transfer.FError != 0)
        return resultFromErrno(transfer.FError);
    return transfer.FBytes < count ? ErrorCodes::resIncompleteIO : ErrorCodes::resOK;
}

int flushDescriptor(int descriptor)
{
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int closeDescriptor(int descriptor)
{
    return ::close(descriptor) == 0 ? 0 : errno;
}

}  // namespace Platform
