/*
 * Turns errno values into the program's result codes and into a single line of text. Several
 * numbers share one code, so a caller that needs the exact cause must keep the number.
 */
#include "Platform/Errno.h"

#include <cerrno>
#include <cstring>

namespace Platform
{

ErrorCodes::EResult resultFromErrno(int error)
{
    using namespace ErrorCodes;
    switch (error) {
    // Reaching this function with 0 means that a failure was reported without a cause, so it must
    // not turn into success.
    case 0: return resInternalError;
    case ENOENT: return resNotFound;
    case EACCES:
    case EPERM:
    case EBADF:
    case EISDIR: return resAccessDenied;  // opening a folder as a file
    case ENOSPC:
    case EDQUOT: return resOutOfSpace;
    case EBUSY: return resBusy;
    case EINVAL: return resInvalidParameter;
    case EIO: return resIOError;
    case ENOTDIR: return resDirectoryNotFound;
    case ENOTSUP: return resNotSupported;
    case EEXIST: return resAlreadyExists;
    case ENOTEMPTY: return resNotEmpty;
    case ENAMETOOLONG: return resNameTooLong;
    case ENOTTY: return resInvalidRequestType;
    case ENOMEDIUM: return resNotReady;
    case EROFS: return resReadOnly;
    default: return resUnhandledOSError;
    }
}

std::string errnoText(int error)
{
    char buffer[256] = {};
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    std::string line = text ? text : "";
    const size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos)
        line.resize(end);
    // glibc answers an unknown number with text such as "Unknown error 9999"; callers get an empty
    // string instead.
    if (line.rfind("Unknown error", 0) == 0)
        return {};
    return line;
}

}  // namespace Platform
