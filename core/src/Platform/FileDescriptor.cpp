#include "Platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace Platform
{

int FileDescriptor::close()
{
    if (FDescriptor < 0)
        return 0;
    const int result = ::close(release());
    // Linux releases the descriptor even when close reports EINTR.
    return result == 0 || errno == EINTR ? 0 : errno;
}

void FileDescriptor::reset(int descriptor)
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = descriptor;
}

}  // namespace Platform
