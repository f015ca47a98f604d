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
}  // namespace

Transfer readAt(int descriptor, void* buffer, uint64_t count, uint64_t offset)
{
    Transfer result;
    if (!offsetFits(offset, count)) {
        result.FError = EINVAL;
        return result;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    while (result.FBytes < count) {
        const size_t piece = static_cast<size_t>(std::min(count - result.FBytes, MaxPiece));
        const ssize_t got = ::pread(descriptor, out + result.FBytes, piece,
                                    static_cast<off_t>(offset + result.FBytes));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.FError = errno;
            return result;
        }
        if (got == 0)
            return result;  // end of file or device
        result.FBytes += static_cast<uint64_t>(got);
    }
    return result;
}

Transfer writeAt(int descriptor, const void* buffer, uint64_t count, uint64_t offset)
{
    Transfer result;
    if (!offsetFits(offset, count)) {
        result.FError = EINVAL;
        return result;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (result.FBytes < count) {
        const size_t piece = static_cast<size_t>(std::min(count - result.FBytes, MaxPiece));
        const ssize_t put = ::pwrite(descriptor, in + result.FBytes, piece,
                                     static_cast<off_t>(offset + result.FBytes));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            result.FError = errno;
            return result;
        }
        if (put == 0)
            return result;  // nothing taken and no reason given: a short write
        result.FBytes += static_cast<uint64_t>(put);
    }
    return result;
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
