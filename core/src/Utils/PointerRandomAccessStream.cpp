/*
 * Presents a block of memory as a read-only stream that refers to the caller's bytes without
 * copying them, so they must outlive it. seek() keeps the position within 0 to FSize, which read()
 * relies on when it subtracts the two.
 */
#include "Utils/PointerRandomAccessStream.h"

#include <algorithm>
#include <cstring>

namespace Utils
{

// Null data counts as size 0, so read() never touches the pointer.
PointerRandomAccessStream::PointerRandomAccessStream(const void* data, uint64_t size)
    : FData(static_cast<const uint8_t*>(data)), FSize(data ? size : 0)
{
}

PointerRandomAccessStream::PointerRandomAccessStream(void* data, uint64_t size, bool)
    : PointerRandomAccessStream(static_cast<const void*>(data), size)
{
}

uint32_t PointerRandomAccessStream::read(void* buffer, uint32_t count)
{
    const uint64_t available = FSize - FPosition;
    const uint32_t taken = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (taken > 0) {
        std::memcpy(buffer, FData + FPosition, taken);
        FPosition += taken;
    }
    return taken;
}

uint32_t PointerRandomAccessStream::write(const void*, uint32_t)
{
    return 0;
}

uint64_t PointerRandomAccessStream::seek(int64_t offset, int whence)
{
    // The target is computed in 128 bits so that no offset can wrap around.
    __int128 target;
    switch (whence) {
    case swBegin: target = offset; break;
    case swCurrent: target = static_cast<__int128>(FPosition) + offset; break;
    case swEnd: target = static_cast<__int128>(FSize) + offset; break;
    default: return FPosition;
    }
    // With size 100 and position 90, moving on by 20 gives 110, which is cut to 100.
    if (target < 0)
        target = 0;
    if (target > static_cast<__int128>(FSize))
        target = FSize;
    FPosition = static_cast<uint64_t>(target);
    return FPosition;
}

bool PointerRandomAccessStream::setSize(uint64_t)
{
    return false;
}

}  // namespace Utils
