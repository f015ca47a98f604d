/*
 * Derives a stream's helper operations, a test for remaining data, a forward skip and a return to
 * the start, from its position, size and seek calls.
 */
#include "Utils/RandomAccessStream.h"

namespace Utils
{

bool RandomAccessStream::hasMore()
{
    const uint64_t current = position();
    const uint64_t total = size();
    return current != kUnknownPosition && total != kUnknownPosition && current < total;
}

// Returns the distance actually moved; 0 also stands for an unknown position or a failed seek.
uint32_t RandomAccessStream::skip(uint32_t count)
{
    const uint64_t before = position();
    if (before == kUnknownPosition)
        return 0;
    const uint64_t after = seek(static_cast<int64_t>(count), swCurrent);
    if (after == kUnknownPosition || after < before)
        return 0;
    return static_cast<uint32_t>(after - before);
}

bool RandomAccessStream::rewind()
{
    return seek(0, swBegin) == 0;
}

}  // namespace Utils
