/*
 * Creates pipes, sets their mode and capacity, and reads, writes and waits on them. The transfer
 * functions make one successful system call at most and return 0 or an errno value, with the byte
 * count in a separate output. On a non-blocking end, EAGAIN from them is the cue to call the
 * matching wait function and try again.
 */
#include "Platform/Pipe.h"

#include "Platform/SmallFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace Platform
{
namespace
{
// 0 means the limit could not be read; setPipeCapacity then does not apply it.
size_t pipeMaxSize()
{
    std::string text;
    if (readSmallFile("/proc/sys/fs/pipe-max-size", 31, text) != ErrorCodes::resOK)
        return 0;
    return static_cast<size_t>(std::strtoull(text.c_str(), nullptr, 10));
}

int pollFor(std::vector<pollfd>& entries, int milliseconds)
{
    int result;
    do {
        result = ::poll(entries.data(), entries.size(), milliseconds);
    } while (result < 0 && errno == EINTR);
    return result;
}
}  // namespace

int createPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd)
{
    int ends[2];
    // Setting close-on-exec at creation leaves no moment in which a child started by another
    // thread could inherit the ends.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return errno;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return 0;
}

int setNonBlocking(const FileDescriptor& end)
{
    const int flags = ::fcntl(end.get(), F_GETFL);
    if (flags < 0)
        return errno;
    return ::fcntl(end.get(), F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : errno;
}

size_t setPipeCapacity(const FileDescriptor& end, size_t requested)
{
    size_t size = requested;
    // Asking for more than the limit could be refused outright and leave the old size, so the
    // request is lowered first.
    const size_t limit = pipeMaxSize();
    if (limit > 0 && size > limit)
        size = limit;
    if (size > static_cast<size_t>(INT_MAX))
        size = static_cast<size_t>(INT_MAX);
    // Refused (for example over a per-user limit): the pipe keeps its size.
    (void)::fcntl(end.get(), F_SETPIPE_SZ, static_cast<int>(size));
    // The kernel may round the size up, so the real one is read back.
    const int now = ::fcntl(end.get(), F_GETPIPE_SZ);
    return now > 0 ? static_cast<size_t>(now) : 0;
}

// Success with got at 0 for a non-zero count means the end of the data: all write ends are closed.
int readSome(const FileDescriptor& end, void* buffer, size_t count, size_t& got)
{
    got = 0;
    ssize_t result;
    do {
        result = ::read(end.get(), buffer, count);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return errno == EWOULDBLOCK ? EAGAIN : errno;
    got = static_cast<size_t>(result);
    return 0;
}

// May take fewer than count bytes; the caller goes on from put. With no reader left, EPIPE is
// returned only if SIGPIPE does not end the process first.
int writeSome(const FileDescriptor& end, const void* buffer, size_t count, size_t& put)
{
    put = 0;
    ssize_t result;
    do {
        result = ::write(end.get(), buffer, count);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return errno == EWOULDBLOCK ? EAGAIN : errno;
    put = static_cast<size_t>(result);
    return 0;
}

// Also true on a hang-up or error, which poll reports unasked; the read that follows tells which.
bool waitReadable(std::initializer_list<int> descriptors, int milliseconds)
{
    std::vector<pollfd> entries;
    for (int descriptor : descriptors) {
        if (descriptor >= 0)
            entries.push_back({descriptor, POLLIN, 0});
    }
    if (entries.empty()) {
        // Nothing to watch: the wait is a plain pause.
        ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return false;
    }
    return pollFor(entries, milliseconds) > 0;
}

bool waitWritable(const FileDescriptor& end, int milliseconds)
{
    std::vector<pollfd> entries{{end.get(), POLLOUT, 0}};
    return pollFor(entries, milliseconds) > 0;
}

}  // namespace Platform
