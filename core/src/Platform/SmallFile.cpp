/*
 * Loads at most maxBytes from the start of a file, reading to the end without asking for its size,
 * which files under /proc report as 0.
 */
#include "Platform/SmallFile.h"

#include "Platform/Errno.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform
{

ErrorCodes::EResult readSmallFile(const std::string& path, size_t maxBytes, std::string& content)
{
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return resultFromErrno(errno);
    char buffer[4096];
    ErrorCodes::EResult result = ErrorCodes::resOK;
    // A longer file is cut at maxBytes and still gives resOK. After a read error, content keeps
    // the part read so far.
    while (content.size() < maxBytes) {
        const size_t want = std::min(sizeof buffer, maxBytes - content.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result = resultFromErrno(errno);
            break;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return result;
}

}  // namespace Platform
