#include "Platform/PageMemory.h"

#include <cstdint>
#include <sys/mman.h>

namespace Platform
{

namespace
{

size_t wholeHugePages(size_t length)
{
    return (length + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
}

}  // namespace

void* mapHugePages(size_t length)
{
    if (length == 0 || length > SIZE_MAX - 2 * HugePageBytes)
        return nullptr;
    length = wholeHugePages(length);
    // mmap aligns to 4 KiB only: map a huge page more and give back what lies outside the
    // aligned part.
    const size_t mapped = length + HugePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const size_t tail = start + mapped - (aligned + length);
    if (tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Advice only: without transparent huge pages the memory works the same, in 4 KiB pages.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmapHugePages(void* address, size_t length)
{
    if (address && length > 0)
        ::munmap(address, wholeHugePages(length));
}

}  // namespace Platform
