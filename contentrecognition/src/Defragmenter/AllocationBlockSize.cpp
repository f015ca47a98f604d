/*
 * Keeps one process-wide allocation block size, 16384 until changed, in an atomic.
 */
#include "ContentRecognition/AllocationBlockSize.h"
#include "ContentRecognition/AllocationGeometry.h"

#include <atomic>

namespace ContentRecognition
{

namespace
{
std::atomic<uint32_t> gAllocationBlockSize{16384};
}

uint32_t allocationBlockSize() { return gAllocationBlockSize.load(std::memory_order_relaxed); }

void setAllocationBlockSize(uint32_t size)
{
    // Other sizes leave the old value in place: 12288 & 12287 is 8192, so 12288 is no power of
    // two.
    if (size >= AllocationGeometry::MinimumUnit && (size & (size - 1)) == 0)
        gAllocationBlockSize.store(size, std::memory_order_relaxed);
}

}  // namespace ContentRecognition
