/*
 * Closes owned descriptors: close passes the result on, while reset ignores it and takes over the
 * given descriptor.
 */
#include "Platform/FileDescriptor.h"

#include "Platform/PositionalIO.h"

#include <unistd.h>

namespace Platform
{

int FileDescriptor::close()
{
    if (FDescriptor < 0)
        return 0;
    return closeDescriptor(release());
}

void FileDescriptor::reset(int descriptor)
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = descriptor;
}

}  // namespace Platform
