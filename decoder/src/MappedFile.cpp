/*
 * Maps a non-empty regular file read-only for as long as the object lives. Only a failed open sets
 * the error; if the file is not mapped, whatever the cause, data() stays null and size() zero.
 */
#include "MappedFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessary
{

MappedFile::MappedFile(const std::string& file)
{
    // Without waiting: a FIFO is opened by the library's stream, which waits for its writer.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        FError = errno;
        return;
    }
    struct stat info{};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // The mapping outlasts the descriptor, which can therefore be closed below. Empty files
        // are kept out because mmap refuses a length of zero.
        void* address = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (address != MAP_FAILED) {
            FData = static_cast<const uint8_t*>(address);
            FSize = static_cast<size_t>(info.st_size);
        }
    }
    ::close(descriptor);
}

MappedFile::~MappedFile()
{
    if (FData != nullptr)
        ::munmap(const_cast<uint8_t*>(FData), FSize);
}

}  // namespace Tessary
