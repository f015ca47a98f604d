/*
 * Fills a buffer through getrandom, which may deliver fewer bytes than asked, so the loop advances
 * until it is full; after false it may be partly filled.
 */
#include "Platform/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace Platform
{

bool randomBytes(void* buffer, size_t size)
{
    auto* cursor = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::getrandom(cursor, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        cursor += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace Platform
