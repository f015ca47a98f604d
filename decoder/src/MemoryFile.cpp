/*
 * Holds an anonymous memory file open for the object's lifetime; its path leads through this
 * process's own descriptor table, so it is of use only here and only until destruction.
 */
#include "MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Tessary
{

MemoryFile::MemoryFile() : FDescriptor(::memfd_create("tessary-output", MFD_CLOEXEC)) {}

MemoryFile::~MemoryFile()
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
}

std::string MemoryFile::path() const
{
    return "/proc/self/fd/" + std::to_string(FDescriptor);
}

}  // namespace Tessary
