#pragma once
// Memory in whole pages straight from the system (mmap), for large buffers that live long and
// are used over and over: the block cache's chunk buffers.

#include <cstddef>

namespace Platform
{

/// The size and alignment of a transparent huge page on x86-64.
inline constexpr size_t HugePageBytes = size_t(2) << 20;

/// length bytes (rounded up to whole huge pages) of zeroed memory, aligned to HugePageBytes
/// and marked for transparent huge pages (MADV_HUGEPAGE): where the system backs it with them,
/// first touching it costs one page fault per 2 MiB instead of one per 4 KiB. Null when the
/// system gives no memory. Give it back with unmapHugePages and the same length.
[[nodiscard]] void* mapHugePages(size_t length);
void unmapHugePages(void* address, size_t length);

}  // namespace Platform
